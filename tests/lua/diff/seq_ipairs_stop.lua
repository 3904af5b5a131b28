local t = {1, 2, 3, nil, 5}
local n = 0
for i, v in ipairs(t) do n = n + 1 end
print(n)
local s = {"a", "b", "c"}
for i, v in ipairs(s) do print(i, v) end
