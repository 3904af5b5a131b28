local words = {"apple", "avocado", "banana", "blueberry", "cherry"}
local groups = {}
for _, w in ipairs(words) do
  local k = w:sub(1, 1)
  groups[k] = groups[k] or {}
  groups[k][#groups[k] + 1] = w
end
for _, k in ipairs({"a", "b", "c"}) do print(k, table.concat(groups[k], ",")) end
