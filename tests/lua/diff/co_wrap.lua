local gen = coroutine.wrap(function()
  for i = 1, 4 do coroutine.yield(i * i) end
  return "done"
end)
print(gen(), gen(), gen(), gen(), gen())
