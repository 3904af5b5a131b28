local mt = {}
mt.__call = function(self, x) return setmetatable({v = self.v + x}, mt) end
local o = setmetatable({v = 1}, mt)
print(o(2)(3)(4).v)
