local function build(...) return {...} end
local args = {}
for i = 1, 120 do args[i] = i end
local t = build(table.unpack(args))
print(#t, t[1], t[60], t[120])
