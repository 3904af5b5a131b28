local M = {}
M.__div = function(a, b) return "div" end
M.__mod = function(a, b) return "mod" end
M.__pow = function(a, b) return "pow" end
local t = setmetatable({}, M)
print(t / 2, 2 / t, t % 3, t ^ 2, 2 ^ t)
