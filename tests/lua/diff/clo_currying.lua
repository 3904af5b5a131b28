local function curry3(f) return function(a) return function(b) return function(c) return f(a, b, c) end end end end
local add3 = curry3(function(a, b, c) return a + b + c end)
print(add3(1)(2)(3))
local partial = add3(10)
print(partial(1)(1), partial(2)(2))
