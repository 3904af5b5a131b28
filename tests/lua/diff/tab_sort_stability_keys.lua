local t = {}
for i = 1, 30 do t[i] = {k = (i * 7) % 10, i = i} end
table.sort(t, function(a, b) if a.k ~= b.k then return a.k < b.k end return a.i < b.i end)
local out = {}
for i = 1, 10 do out[i] = t[i].k .. ":" .. t[i].i end
print(table.concat(out, " "))
