local b = {}
for i = 1, 10 do b[#b + 1] = string.rep("*", i) end
print(b[3], b[10], #table.concat(b))
