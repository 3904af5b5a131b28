local t = setmetatable({}, {__index = function() return "meta" end, __newindex = function() end})
t.a = 1
print(t.a, rawget(t, "a"))
rawset(t, "a", 2)
print(t.a, rawget(t, "a"))
print(rawset(t, "b", 3) == t, rawget(t, "b"))
