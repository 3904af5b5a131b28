for i = 1, 3 do print(i) end
for i = 10, 1, -3 do print(i) end
for i = 5, 1 do print("never") end
for i = 1, 1 do print("once", i) end
local s = 0
for i = -5, 5, 2 do s = s + i end
print(s)
