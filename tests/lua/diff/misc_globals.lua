x_global = 1
print(x_global, _G.x_global, _G._G == _G)
_G.y_global = 2
print(y_global)
local count = 0
for k in pairs(_G) do if k == "x_global" or k == "y_global" then count = count + 1 end end
print(count)
