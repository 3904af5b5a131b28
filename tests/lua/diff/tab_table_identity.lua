local a = {}
local b = a
b.x = 1
print(a.x, a == b, {} == {})
local t = {[a] = "key is table"}
print(t[b])
