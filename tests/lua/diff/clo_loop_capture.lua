local fs = {}
local i = 1
while i <= 3 do
  local j = i
  fs[i] = function() return j * 10 end
  i = i + 1
end
print(fs[1](), fs[2](), fs[3]())
local gs = {}
for k = 1, 3 do gs[k] = function() k = k + 1 return k end end
print(gs[1](), gs[1](), gs[2]())
