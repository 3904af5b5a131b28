-- Building strings piece by piece.
local n = 0
for round = 1, 1500 do
  local s = ""
  for i = 1, 200 do s = s .. "ab" .. i end
  local t = {}
  for i = 1, 200 do t["k" .. i] = s end
  n = (n + #s) % 10000
end
print(n)
