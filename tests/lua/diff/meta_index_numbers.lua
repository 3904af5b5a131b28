local defaults = setmetatable({}, {__index = function(t, i) return i * i end})
print(defaults[3], defaults[12])
local arr = setmetatable({1, 2}, {__index = function() return 0 end})
print(arr[1], arr[2], arr[3], #arr)
