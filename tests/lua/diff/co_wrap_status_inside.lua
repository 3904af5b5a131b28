local co
co = coroutine.create(function()
  local w = coroutine.wrap(function() return coroutine.status(co) end)
  return w()
end)
print(coroutine.resume(co))
