local t = {10, 20, 30}
local k, v = next(t)
local sum = 0
while k do sum = sum + v k, v = next(t, k) end
print(sum, next({}))
print(type(next), rawlen(t))
