local function range(n)
  local i = 0
  return function()
    i = i + 1
    if i <= n then return i, i * i end
  end
end
for a, b in range(4) do print(a, b) end
local function iter(s, c) if c < s then return c + 1 end end
local out = {}
for v in iter, 3, 0 do out[#out + 1] = v end
print(table.concat(out, ";"))
