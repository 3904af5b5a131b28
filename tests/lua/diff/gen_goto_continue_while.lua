local i, out = 0, {}
while i < 10 do
  i = i + 1
  if i % 3 == 0 then goto cont end
  out[#out + 1] = i
  ::cont::
end
print(table.concat(out, ","))
