-- Nested numeric loops with whole-number arithmetic.
local s = 0
for k = 1, 40 do
  for i = 1, 1000 do
    for j = 1, 1000 do
      s = s + j - i
      if s > 10000 then s = s - 20000 elseif s < -10000 then s = s + 20000 end
    end
  end
end
print(s)
