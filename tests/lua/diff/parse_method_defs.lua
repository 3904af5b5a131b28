local obj = {n = 0}
function obj.inc(self) self.n = self.n + 1 return self end
function obj:add(k) self.n = self.n + k return self end
obj:inc():add(5):inc()
print(obj.n)
local a = {b = {}}
function a.b.c(x) return x * 2 end
function a.b:d(x) return self == a.b, x end
print(a.b.c(21), a.b:d(1))
