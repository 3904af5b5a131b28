local function roundtrip(...)
  local p = table.pack(...)
  return table.unpack(p, 1, p.n)
end
print(roundtrip(1, nil, "x", nil))
print(select('#', roundtrip(1, nil, "x", nil)))
print(table.pack(table.unpack({1, 2, 3})).n)
