local obj = {}
function obj.new(v) return setmetatable({v = v}, {__index = obj}) end
function obj:double() return obj.new(self.v * 2) end
function obj:get() return self.v end
print(obj.new(3):double():double():get())
print(("abc"):upper():lower():rep(2))
