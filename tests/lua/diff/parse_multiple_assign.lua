local a, b, c = 1, 2
print(a, b, c)
a, b = b, a
print(a, b)
local t = {}
t.x, t.y, t[1] = 10, 20, 30
print(t.x, t.y, t[1])
local i = 1
i, t[i] = i + 1, 99
print(i, t[1], t[2])
