local t = {a = {b = {}}}
t.a.b.c = 1
t["a"]["b"]["d"] = 2
local k = "e"
t.a.b[k] = 3
print(t.a.b.c, t.a.b.d, t.a.b.e)
local idx = {}
for i = 1, 5 do idx[i * 2] = i end
print(idx[2], idx[10], idx[3])
