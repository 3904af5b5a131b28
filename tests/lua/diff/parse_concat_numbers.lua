print(1 .. "", 12 .. 34, -5 .. "x", "n" .. 0)
local t = {}
for i = 1, 5 do t[#t + 1] = i .. ":" .. i * i end
print(table.concat(t, " "))
