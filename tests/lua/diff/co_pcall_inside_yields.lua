local co = coroutine.wrap(function()
  for i = 1, 3 do
    local ok, v = pcall(coroutine.yield, i)
    coroutine.yield(ok and ("ok" .. tostring(v)) or "err")
  end
end)
print(co(), co("A"), co(), co("B"))
