local function insert(node, v)
  if not node then return {v = v} end
  if v < node.v then node.l = insert(node.l, v) else node.r = insert(node.r, v) end
  return node
end
local function walk(node, out)
  if node then walk(node.l, out) out[#out + 1] = node.v walk(node.r, out) end
  return out
end
local root
for _, v in ipairs({50, 30, 70, 20, 40, 60, 80, 35}) do root = insert(root, v) end
print(table.concat(walk(root, {}), " "))
