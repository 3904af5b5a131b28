local function copy(t)
  if type(t) ~= "table" then return t end
  local r = {}
  for k, v in pairs(t) do r[k] = copy(v) end
  return r
end
local orig = {a = {b = {1, 2}}, c = 3}
local c = copy(orig)
c.a.b[1] = 99
print(orig.a.b[1], c.a.b[1], c.c, c.a ~= orig.a)
