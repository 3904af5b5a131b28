local q = {1}
local visited = 0
while #q > 0 do
  local v = table.remove(q, 1)
  visited = visited + 1
  if v < 20 then q[#q + 1] = v * 2 q[#q + 1] = v * 2 + 1 end
end
print(visited)
