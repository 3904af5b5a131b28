-- Calls, varargs, multiple results, tail calls, closures and upvalues.
local function pack(...) return {n = select_count(...), ...} end
local function three() return 1, 2, 3 end
local function show(t) local s = "" for i = 1, t.n do s = s .. tostring(t[i]) .. "," end return s end
print(show(pack(three())))
print(show(pack(three(), 10)))
print(show(pack((three()))))
print(show(pack(nil, nil)))
local function va(a, ...)
  local x, y = ...
  return a, select_count(...), x, y
end
print(va())
print(va(1))
print(va(1, 2, 3, 4))
local function tailsum(n, acc)
  if n == 0 then return acc end
  return tailsum(n - 1, acc + 1)
end
print(tailsum(30000, 0))
-- A tail call through a vararg function keeps the values.
local function tv(...) return ... end
local function tt(...) return tv(...) end
print(tt(5, nil, 7))
-- Closures capture variables, not values; each loop pass has its own.
local fs = {}
for i = 1, 3 do fs[i] = function() return i end end
print(fs[1](), fs[2](), fs[3]())
local function counter()
  local c = 0
  return function() c = c + 1; return c end, function() return c end
end
local inc, get = counter()
inc(); inc()
print(get())
local inc2 = counter()
inc2()
print(get(), inc2())
-- Upvalues stay shared after the enclosing function returned.
local function pair()
  local v = 1
  local function set(x) v = x end
  local function read() return v end
  return set, read
end
local set, read = pair()
set(42)
print(read())
-- while, repeat, goto and break close their upvalues.
local saved = {}
local k = 0
while k < 3 do
  k = k + 1
  local j = k * 10
  saved[k] = function() return j end
end
print(saved[1](), saved[2](), saved[3]())
do
  local n = 0
  ::again::
  n = n + 1
  if n < 5 then goto again end
  print("goto", n)
end
-- Generic for with a closure iterator.
local function range(n)
  local i = 0
  return function() i = i + 1; if i <= n then return i end end
end
local s = 0
for v in range(10) do s = s + v end
print(s)
-- Methods and self.
local obj = {v = 3}
function obj:get(x) return self.v + x end
print(obj:get(4))
-- Recursion depth well inside the limits.
local function depth(n) if n == 0 then return 0 end return 1 + depth(n - 1) end
print(depth(5000))
