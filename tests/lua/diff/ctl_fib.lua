local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end
local t = {}
for i = 0, 20 do t[#t + 1] = fib(i) end
print(table.concat(t, ","))
local a, b = 0, 1
for i = 1, 23 do a, b = b, a + b end
print(a)
