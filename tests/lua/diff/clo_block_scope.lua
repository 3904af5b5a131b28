local x = 1
do
  local x = 2
  print(x)
  do local x = x + 1 print(x) end
end
print(x)
local fs = {}
for i = 1, 2 do
  local y = i
  fs[i] = function() y = y + 100 return y end
end
print(fs[1](), fs[1](), fs[2]())
