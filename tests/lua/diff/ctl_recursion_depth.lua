local function depth(n) if n == 0 then return 0 end return 1 + depth(n - 1) end
print(depth(100), depth(1000))
local function sum(n, acc) if n == 0 then return acc end return sum(n - 1, acc + n) end
print(sum(200, 0))
