local grid = {}
for y = 1, 3 do
  grid[y] = {}
  for x = 1, 3 do grid[y][x] = (y - 1) * 3 + x end
end
print(grid[2][2], #grid, #grid[1])
local flat = {}
for _, row in ipairs(grid) do for _, v in ipairs(row) do flat[#flat + 1] = v end end
print(table.concat(flat, ","))
