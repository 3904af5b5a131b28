local function gen(tag, n)
  return coroutine.wrap(function() for i = 1, n do coroutine.yield(tag .. i) end end)
end
local outer = coroutine.wrap(function()
  local a, b = gen("a", 2), gen("b", 3)
  for i = 1, 3 do coroutine.yield((a() or "-") .. (b() or "-")) end
end)
print(outer(), outer(), outer())
