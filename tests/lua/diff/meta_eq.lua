local E = {__eq = function(a, b) return a.v == b.v end}
local a = setmetatable({v = 1}, E)
local b = setmetatable({v = 1}, E)
local c = setmetatable({v = 2}, E)
print(a == b, a == c, a ~= c, a == a, rawequal(a, b))
print(a == 1, 1 == a)
