local function nest(n) if n == 0 then return {} end return {nest(n - 1)} end
local t = nest(50)
local d = 0
while t[1] do t = t[1] d = d + 1 end
print(d)
