local words = {"b", "a", "c", "ab", "ba"}
local lt, le = 0, 0
for i = 1, #words do for j = 1, #words do
  if words[i] < words[j] then lt = lt + 1 end
  if words[i] <= words[j] then le = le + 1 end
end end
print(lt, le)
