local parts = {}
for i = 1, 300 do parts[#parts + 1] = string.char(65 + i % 26) end
local s = table.concat(parts)
print(#s, s:sub(1, 10), s:sub(-5))
local acc = ""
for i = 1, 50 do acc = acc .. i % 10 end
print(acc)
