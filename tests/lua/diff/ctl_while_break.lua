local i = 0
while true do
  i = i + 1
  if i % 7 == 0 then break end
end
print(i)
local count = 0
repeat count = count + 2 if count > 9 then break end until false
print(count)
