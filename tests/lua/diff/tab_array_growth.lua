local t = {}
for i = 1, 1000 do t[i] = i end
local s = 0
for i = 1, #t do s = (s + t[i]) % 10000 end
print(#t, s)
for i = 1000, 501, -1 do t[i] = nil end
print(#t)
