local n = 100
local mark = {}
for i = 2, n do mark[i] = true end
for i = 2, 10 do if mark[i] then for j = i * i, n, i do mark[j] = false end end end
local c = 0
for i = 2, n do if mark[i] then c = c + 1 end end
print(c)
