local function two() return 1, 2 end
local a, b, c = two(), 10
print(a, b, c)
local x, y = (two())
print(x, y)
local t = {two(), two()}
print(table.concat(t, ","))
print(#{two(), nil})
