local proxy = {}
local real = {}
setmetatable(proxy, {
  __index = function(_, k) return real[k] end,
  __newindex = function(_, k, v) real[k] = v end,
})
proxy.a = 1
proxy.b = 2
print(proxy.a, proxy.b, rawget(proxy, "a"), real.a)
rawset(proxy, "a", 100)
print(proxy.a, real.a)
