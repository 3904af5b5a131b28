local i = 0
repeat
  local j = i
  i = i + 1
until j >= 3
print(i)
local n = 10
while n > 0 do n = n - 3 end
print(n)
