local function gcd(a, b) while b ~= 0 do a, b = b, a % b end return a end
print(gcd(48, 18), gcd(17, 5), gcd(100, 75))
local function lcm(a, b) return a / gcd(a, b) * b end
print(lcm(4, 6), lcm(21, 6))
