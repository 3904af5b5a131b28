-- Filling a table and summing it.
local total = 0
for round = 1, 1500 do
  local t = {}
  for i = 1, 10000 do t[i] = i % 7 end
  local s = 0
  for i = 1, #t do s = s + t[i] end
  total = (total + s % 10000) % 10000
end
print(total)
