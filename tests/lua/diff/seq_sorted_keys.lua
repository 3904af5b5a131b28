local t = {zeta = 1, alpha = 2, mid = 3, [1] = "one", [2] = "two"}
local keys = {}
for k in pairs(t) do keys[#keys + 1] = tostring(k) end
table.sort(keys)
print(table.concat(keys, " "))
local n = 0
for k, v in pairs(t) do n = n + 1 end
print(n)
