local r = {}
for w in string.gmatch("^a^b", "^%a") do r[#r + 1] = w end
print(#r, table.concat(r, ","))
