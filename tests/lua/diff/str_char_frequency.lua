local freq = {}
for c in ("mississippi"):gmatch(".") do freq[c] = (freq[c] or 0) + 1 end
local keys = {}
for k in pairs(freq) do keys[#keys + 1] = k end
table.sort(keys)
for _, k in ipairs(keys) do print(k, freq[k]) end
