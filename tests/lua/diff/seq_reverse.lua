local function rev(t)
  local n = #t
  for i = 1, n / 2 - (n % 2) / 2 do t[i], t[n - i + 1] = t[n - i + 1], t[i] end
  return t
end
print(table.concat(rev({1, 2, 3, 4, 5}), " "))
print(table.concat(rev({1, 2, 3, 4}), " "))
print(table.concat(rev({}), " "))
