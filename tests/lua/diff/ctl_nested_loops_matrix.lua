local m = {}
for i = 1, 4 do
  m[i] = {}
  for j = 1, 4 do m[i][j] = i * j end
end
for i = 1, 4 do print(table.concat(m[i], " ")) end
local tr = 0
for i = 1, 4 do tr = tr + m[i][i] end
print("trace", tr)
