local t = {a = {b = {c = {d = "deep"}}}}
print(t.a.b.c.d, t["a"]["b"].c["d"])
local s = {f = function(self, x) return self.v + x end, v = 10}
print(s:f(5), s.f(s, 6))
print(("x"):rep(3), #{1, 2, 3})
