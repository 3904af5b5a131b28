local t = {5, 3, 9, 1, 4, 8, 2, 7, 6, 10, 0}
table.sort(t)
print(table.concat(t, " "))
table.sort(t, function(a, b) return a > b end)
print(table.concat(t, " "))
