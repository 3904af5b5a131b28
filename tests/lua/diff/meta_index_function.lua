local t = setmetatable({}, {__index = function(t, k) return k .. "!" end})
print(t.foo, t[1], rawget(t, "foo"))
t.foo = "set"
print(t.foo)
