local function map(t, f) local r = {} for i, v in ipairs(t) do r[i] = f(v) end return r end
local function filter(t, p) local r = {} for _, v in ipairs(t) do if p(v) then r[#r + 1] = v end end return r end
local function reduce(t, f, acc) for _, v in ipairs(t) do acc = f(acc, v) end return acc end
local t = {1, 2, 3, 4, 5, 6}
print(table.concat(map(t, function(v) return v * v end), " "))
print(table.concat(filter(t, function(v) return v % 2 == 0 end), " "))
print(reduce(t, function(a, b) return a + b end, 0))
