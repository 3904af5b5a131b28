local w = coroutine.wrap(function(...)
  local args = {...}
  while true do
    local n = select('#', table.unpack(args))
    args = {coroutine.yield(n, table.unpack(args))}
  end
end)
print(w(1, 2, 3))
print(w())
print(w("a"))
