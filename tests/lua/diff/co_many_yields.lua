local co = coroutine.wrap(function()
  local s = 0
  for i = 1, 1000 do s = (s + coroutine.yield(i)) % 1000 end
  return s
end)
local v = co()
local total = 0
while v < 1000 do total = (total + v) % 10000 v = co(1) end
print(total, co(1))
