-- Metamethods of every event, with the arguments each receives.
local log = {}
local function note(...)
  local args, s = {...}, ""
  for i = 1, select_count(...) do
    local v = args[i]
    s = s .. (type(v) == "table" and "T" or tostring(v)) .. " "
  end
  return s
end
local mt = {}
local names = {"add", "sub", "mul", "div", "mod", "pow", "and", "or", "xor", "shl", "shr", "lshr", "rotl", "rotr",
               "not", "idiv", "peek", "peek2", "peek4", "unm", "concat"}
for i = 1, #names do
  local e = names[i]
  mt["__" .. e] = function(...) return e .. ": " .. note(...) end
end
local t = setmetatable({}, mt)
print(t + 1)
print(2 - t)
print(t * t)
print(t / 3)
print(t % 4)
print(t ^ 5)
print(t & 6)
print(t | 7)
print(t ^^ 8)
print(t << 1)
print(t >> 2)
print(t >>> 3)
print(t <<> 4)
print(t >>< 5)
print(~t)
print(t \ 6)
print(@t)
print(%t)
print($t)
print(-t)
print(t .. "x")
print("x" .. t)
print(1 .. t)
-- Numeral strings are converted before any metamethod is looked for.
print("10" + 5, "3" << 1, ~"0")
-- Indexing.
local base = {a = 1}
local mid = setmetatable({}, {__index = base})
local top = setmetatable({}, {__index = mid})
print(top.a, top.b)
local fi = setmetatable({}, {__index = function(tt, k) return note(tt, k) end})
print(fi.key, fi[5])
local store = {}
local ni = setmetatable({}, {__newindex = function(tt, k, v) store[k] = v end})
ni.x = 5
print(rawget(ni, "x"), store.x)
local redirect = setmetatable({}, {__newindex = store})
redirect.y = 6
print(rawget(redirect, "y"), store.y)
-- Calls.
local callable = setmetatable({}, {__call = function(self, a, b) return note(self, a, b) end})
print(callable(1, 2))
-- Comparison.
local cmp = {__lt = function(a, b) return a.v < b.v end, __le = function(a, b) return a.v <= b.v end,
             __eq = function(a, b) return a.v == b.v end}
local a = setmetatable({v = 1}, cmp)
local b = setmetatable({v = 2}, cmp)
local c = setmetatable({v = 1}, cmp)
print(a < b, b < a, a <= c, b <= a, a == c, a ~= b, a == a)
-- Without __le, a <= b is not (b < a).
local onlylt = {__lt = function(x, y) return x.v < y.v end}
local p = setmetatable({v = 1}, onlylt)
local q = setmetatable({v = 2}, onlylt)
print(p <= q, q <= p)
-- __eq is only asked when both operands have the same metamethod.
local other = setmetatable({v = 1}, {__eq = function() return true end})
print(a == other)
-- Length.
local len = setmetatable({1, 2, 3}, {__len = function() return "long" end})
print(#len, #"abc", #{1, 2, nil, 4})
-- Chains of __index that never end.
local loop = setmetatable({}, {})
getmetatable(loop).__index = loop
print(pcall(function() return loop.x end))
local sloop = setmetatable({}, {})
getmetatable(sloop).__newindex = sloop
print(pcall(function() sloop.x = 1 end))
