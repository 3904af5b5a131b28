local function mr() return 1, 2, 3 end
print(mr())
print(mr(), 10)
print(10, mr())
print((mr()))
local t = {mr(), mr()}
print(#t)
local a, b, c, d = mr()
print(a, b, c, d)
