local T = {__tostring = function(t) return "T<" .. t.id .. ">" end}
local a = setmetatable({id = 7}, T)
print(tostring(a))
print(a)
print(string.format("%s|%s", a, "x"))
