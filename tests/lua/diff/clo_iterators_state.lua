local function chars(s)
  local i = 0
  return function()
    i = i + 1
    if i <= #s then return s:sub(i, i) end
  end
end
local r = {}
for c in chars("hello") do r[#r + 1] = c:upper() end
print(table.concat(r))
