-- Recursive calls: fib(22) is 17711, inside the number range.
local function fib(n)
  if n < 2 then return n end
  return fib(n - 1) + fib(n - 2)
end
local r = 0
for i = 1, 150 do r = fib(22) end
print(r)
