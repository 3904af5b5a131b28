local N, count = 6, 0
local cols = {}
local function ok(r, c)
  for i = 1, r - 1 do
    local d = cols[i] - c
    if d == 0 or d == r - i or d == i - r then return false end
  end
  return true
end
local function place(r)
  if r > N then count = count + 1 return end
  for c = 1, N do if ok(r, c) then cols[r] = c place(r + 1) end end
end
place(1)
print(count)
