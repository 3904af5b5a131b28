for i = 3, 3 do print("single", i) end
for i = 1, 0 do print("none") end
for i = 32760, 32767 do if i == 32767 then print("top", i) end end
for i = -3, -1 do print(i) end
for i = 1, 10, 4 do print("step", i) end
