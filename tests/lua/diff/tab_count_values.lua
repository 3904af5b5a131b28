local t = {"a", "b", "a", "c", "a"}
local counts = {}
for _, v in ipairs(t) do counts[v] = (counts[v] or 0) + 1 end
print(counts.a, counts.b, counts.c, counts.d)
