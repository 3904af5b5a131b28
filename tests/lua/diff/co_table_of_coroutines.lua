local tasks = {}
for i = 1, 3 do
  tasks[i] = coroutine.create(function() for k = 1, i do coroutine.yield(i * 10 + k) end end)
end
local out = {}
local alive = true
while alive do
  alive = false
  for i = 1, 3 do
    if coroutine.status(tasks[i]) ~= "dead" then
      local ok, v = coroutine.resume(tasks[i])
      if v then out[#out + 1] = v alive = true end
    end
  end
end
print(table.concat(out, " "))
