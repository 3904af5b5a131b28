local parts = {}
for i = 1, 30 do parts[i] = "p" .. i end
local s = parts[1] .. parts[2] .. parts[3] .. parts[4] .. parts[5] .. parts[6] .. parts[7] .. parts[8]
print(s, #table.concat(parts))
