local function f(...)
  local t = {...}
  return #t, t[1], t[#t]
end
print(f(5, 6, 7))
print(f("only"))
local function g(a, ...) return a, select('#', ...) end
print(g(1, 2, 3), g())
