for i = 1, 5 do
  local row = {}
  for j = 1, 5 do
    if j > i then break end
    row[#row + 1] = j
  end
  print(table.concat(row, " "))
  if i == 4 then break end
end
