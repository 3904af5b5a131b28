local function f(n)
  if n > 0 then return "pos", n end
  return "nonpos"
end
print(f(1))
print(f(-1))
print((f(3)))
