local count = 0
for i = 1, 20 do
  local v = (i % 2 == 0 and "even") or (i % 3 == 0 and "three") or "other"
  if v == "other" then count = count + 1 end
end
print(count)
