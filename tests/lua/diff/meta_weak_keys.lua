local wk = setmetatable({}, {__mode = "k"})
local k1 = {}
wk[k1] = 1
wk[{}] = 2
collectgarbage()
local n = 0
for _ in pairs(wk) do n = n + 1 end
print(n, wk[k1])
