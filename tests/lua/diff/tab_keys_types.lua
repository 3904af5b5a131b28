local t = {}
t[1] = "int"
t["1"] = "str"
t[true] = "bool"
t[2.0] = "two"
print(t[1], t["1"], t[true], t[2], #t)
local f = function() end
t[f] = "func"
print(t[f])
