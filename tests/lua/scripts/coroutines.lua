-- Coroutines: values in and out, yields from metamethods and protected
-- calls, errors, and status.
local co = coroutine.create(function(a, b)
  print("start", a, b)
  local c = coroutine.yield(a + b)
  print("got", c)
  local d, e = coroutine.yield(c * 2, "two")
  print("got", d, e)
  return "done"
end)
print(coroutine.resume(co, 1, 2))
print(coroutine.status(co))
print(coroutine.resume(co, 10))
print(coroutine.resume(co, "x", "y"))
print(coroutine.status(co))
print(coroutine.resume(co))
-- A generator.
local function gen(n)
  return coroutine.create(function() for i = 1, n do coroutine.yield(i) end end)
end
local g = gen(4)
local out = ""
while true do
  local ok, v = coroutine.resume(g)
  if not v then break end
  out = out .. v
end
print(out)
-- Yields from inside metamethods called by the interpreter.
local ymt = {
  __index = function(t, k) return coroutine.yield("index " .. k) end,
  __add = function(a, b) return coroutine.yield("add") end,
  __lt = function(a, b) return coroutine.yield("lt") end,
  __le = function(a, b) return coroutine.yield("le") end,
  __concat = function(a, b) return coroutine.yield("concat") end,
  __eq = function(a, b) return coroutine.yield("eq") end,
  __newindex = function(t, k, v) coroutine.yield("newindex " .. k) end,
  __call = function(self, x) return coroutine.yield("call " .. x) end,
  __len = function() return coroutine.yield("len") end,
  __unm = function() return coroutine.yield("unm") end,
  __shl = function() return coroutine.yield("shl") end,
}
local obj = setmetatable({}, ymt)
local obj2 = setmetatable({}, ymt)
local m = coroutine.create(function()
  local r = {}
  r[1] = obj.field
  r[2] = obj + 1
  r[3] = tostring(obj < obj2)
  r[4] = tostring(obj <= obj2)
  r[5] = "a" .. "b" .. obj .. "c"
  r[6] = tostring(obj == obj2)
  obj.z = 1
  r[7] = obj(5)
  r[8] = #obj
  r[9] = -obj
  r[10] = obj << 2
  if obj < obj2 then r[11] = "then" else r[11] = "else" end
  local s = ""
  for i = 1, 11 do s = s .. tostring(r[i]) .. "|" end
  return s
end)
local answers = {"F", 2, true, false, "CAT", true, nil, "C", 8, "U", "S", false}
local i = 0
local ok, v = coroutine.resume(m)
while coroutine.status(m) == "suspended" do
  i = i + 1
  print("yielded", v)
  ok, v = coroutine.resume(m, answers[i])
end
print(ok, v)
-- Yields across pcall inside a coroutine; errors after a yield are caught.
local pc = coroutine.create(function()
  local ok1, r1 = pcall(function() local x = coroutine.yield("in pcall"); return x * 2 end)
  local ok2, r2 = pcall(function() coroutine.yield("again"); error("after yield", 0) end)
  return tostring(ok1) .. " " .. tostring(r1) .. " " .. tostring(ok2) .. " " .. tostring(r2)
end)
print(coroutine.resume(pc))
print(coroutine.resume(pc, 21))
print(coroutine.resume(pc))
-- An error kills the coroutine.
local bad = coroutine.create(function() local t = nil; return t.x end)
print(coroutine.resume(bad))
print(coroutine.status(bad))
print(coroutine.resume(bad))
-- Nested coroutines.
local outer = coroutine.create(function()
  local inner = coroutine.create(function() coroutine.yield(1); coroutine.yield(2) end)
  local _, a = coroutine.resume(inner)
  coroutine.yield("outer " .. a)
  local _, b = coroutine.resume(inner)
  return "outer " .. b
end)
print(coroutine.resume(outer))
print(coroutine.resume(outer))
-- Resuming a running coroutine.
local selfco
selfco = coroutine.create(function() return coroutine.resume(selfco) end)
print(coroutine.resume(selfco))
