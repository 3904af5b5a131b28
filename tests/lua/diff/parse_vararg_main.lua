local n = select('#', ...)
print(type(n))
local function f(...)
  local a, b = ...
  return a, b, ...
end
print(f(1, 2, 3))
print(f())
