local calls = 0
local t = {5, 1, 4, 2, 3}
table.sort(t, function(a, b) calls = calls + 1 return a < b end)
print(table.concat(t, " "), calls > 0)
