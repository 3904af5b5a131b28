local function compose(f, g) return function(...) return f(g(...)) end end
local inc = function(x) return x + 1 end
local dbl = function(x) return x * 2 end
print(compose(inc, dbl)(5), compose(dbl, inc)(5))
local id = compose(function(...) return ... end, function(...) return ... end)
print(id(1, 2, 3))
