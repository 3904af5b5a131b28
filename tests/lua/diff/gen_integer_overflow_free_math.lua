local function pow(b, e) local r = 1 for i = 1, e do r = r * b end return r end
print(pow(2, 14), pow(3, 9), pow(7, 5), pow(-2, 13))
local s = 0
for i = 1, 255 do s = s + i end
print(s)
