local C = {__concat = function(a, b)
  local x = type(a) == "table" and a.s or a
  local y = type(b) == "table" and b.s or b
  return x .. "+" .. y
end}
local a = setmetatable({s = "A"}, C)
print(a .. "b", "c" .. a, a .. a, 1 .. a)
