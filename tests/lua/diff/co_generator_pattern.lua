local function gen(n)
  return coroutine.wrap(function() for i = 1, n do coroutine.yield(i) end end)
end
local s = 0
for v in gen(10) do s = s + v end
print(s)
local t = {}
for v in gen(5) do t[#t + 1] = v end
print(table.concat(t, ","))
