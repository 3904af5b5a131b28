local co = coroutine.wrap(function()
  local r = {pcall(function() return coroutine.yield(1) + coroutine.yield(2) end)}
  return r[1], r[2]
end)
print(co())
print(co(10))
print(co(20))
