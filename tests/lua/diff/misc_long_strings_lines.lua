local s = [[
line1
line2
line3]]
local n = 0
for l in s:gmatch("[^\n]+") do n = n + 1 end
print(n, #s)
