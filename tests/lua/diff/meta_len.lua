local t = setmetatable({1, 2, 3}, {__len = function() return 42 end})
print(#t, rawlen(t))
local s = setmetatable({}, {__len = function(self) return rawlen(self) * 2 end})
s[1] = 1 s[2] = 2
print(#s)
