local t = setmetatable({1, 2}, {__len = function() return 0 end, __eq = function() return true end})
local u = setmetatable({1}, getmetatable(t))
print(#t, rawlen(t), rawlen("abc"), t == u, rawequal(t, u), rawequal(t, t))
