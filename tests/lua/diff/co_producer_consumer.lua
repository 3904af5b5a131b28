local producer = coroutine.create(function()
  for _, item in ipairs({"a", "b", "c"}) do coroutine.yield(item) end
  return nil
end)
local got = {}
while true do
  local ok, v = coroutine.resume(producer)
  if not v then break end
  got[#got + 1] = v
end
print(table.concat(got), coroutine.status(producer))
