local a, b = 0, 10
while a < b and (a % 7 ~= 6 or b > 100) do a = a + 1 b = b - 0 end
print(a, b)
local n = 0
while not (n >= 5) do n = n + 1 end
print(n)
