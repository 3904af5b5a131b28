local t = {9, 3, 7, 1, 8, 2, 6}
for i = #t, 2, -1 do
  for j = 1, i - 1 do
    if t[j] > t[j + 1] then t[j], t[j + 1] = t[j + 1], t[j] end
  end
end
print(table.concat(t, " "))
