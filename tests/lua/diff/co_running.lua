local main = coroutine.running()
print(type(main))
local co = coroutine.create(function()
  local c, m = coroutine.running()
  return type(c), m
end)
print(coroutine.resume(co))
