local function set(t) local s = {} for _, v in ipairs(t) do s[v] = true end return s end
local a, b = set({1, 2, 3, 4}), set({3, 4, 5})
local inter, union = {}, {}
for k in pairs(a) do if b[k] then inter[#inter + 1] = k end union[#union + 1] = k end
for k in pairs(b) do if not a[k] then union[#union + 1] = k end end
table.sort(inter) table.sort(union)
print(table.concat(inter, ","), table.concat(union, ","))
