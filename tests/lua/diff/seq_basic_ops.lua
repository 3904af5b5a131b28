local t = {}
for i = 1, 10 do t[#t + 1] = i * i end
print(#t, t[1], t[10])
table.remove(t)
print(#t)
table.remove(t, 1)
print(#t, t[1])
print(table.concat(t, " "))
