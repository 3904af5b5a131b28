local s = "the cat sat on the mat"
local _, n = s:gsub("at", "")
print(n)
local count = 0
for _ in s:gmatch("the") do count = count + 1 end
print(count)
print(select(2, s:gsub("%s", "")))
