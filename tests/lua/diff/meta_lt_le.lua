local O = {}
O.__lt = function(a, b) return a.v < b.v end
O.__le = function(a, b) return a.v <= b.v end
local function o(v) return setmetatable({v = v}, O) end
print(o(1) < o(2), o(2) < o(1), o(1) <= o(1), o(2) > o(1), o(1) >= o(2))
local only_lt = {__lt = function(a, b) return a.v < b.v end}
local x, y = setmetatable({v = 1}, only_lt), setmetatable({v = 2}, only_lt)
print(x <= y, y <= x)
