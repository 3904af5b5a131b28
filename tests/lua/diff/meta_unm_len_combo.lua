local N = {}
N.__unm = function(a) return setmetatable({n = -a.n}, N) end
N.__len = function(a) return a.n end
local x = setmetatable({n = 5}, N)
print(#x, #(-x), #(-(-x)))
