print(getmetatable({}), getmetatable(1), getmetatable(print))
local mt = {}
local t = setmetatable({}, mt)
print(getmetatable(t) == mt, setmetatable(t, nil) == t, getmetatable(t))
