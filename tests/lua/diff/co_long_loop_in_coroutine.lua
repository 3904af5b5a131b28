local co = coroutine.wrap(function()
  local s = 0
  for i = 1, 3000 do s = (s + i) % 1000 end
  coroutine.yield(s)
  for i = 1, 3000 do s = (s + i * 3) % 1000 end
  return s
end)
print(co())
print(co())
