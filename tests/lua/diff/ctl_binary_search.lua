local t = {}
for i = 1, 50 do t[i] = i * 3 end
local function find(x)
  local lo, hi = 1, #t
  while lo <= hi do
    local mid = (lo + hi - (lo + hi) % 2) / 2
    if t[mid] == x then return mid elseif t[mid] < x then lo = mid + 1 else hi = mid - 1 end
  end
  return nil
end
print(find(3), find(150), find(75), find(76))
