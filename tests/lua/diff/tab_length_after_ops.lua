local t = {}
t[1] = 1 t[2] = 2 t[3] = 3
print(#t)
table.remove(t, 1)
print(#t, t[1])
t[#t + 1] = 9
print(#t, table.concat(t, ","))
