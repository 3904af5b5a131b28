local base = {greet = function() return "hi" end, x = 1}
local obj = setmetatable({}, {__index = base})
print(obj.greet(), obj.x, obj.y, rawget(obj, "x"))
local deeper = setmetatable({}, {__index = obj})
print(deeper.x, deeper.greet())
