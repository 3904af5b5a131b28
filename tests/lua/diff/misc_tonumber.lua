print(tonumber("10"), tonumber("  12  "), tonumber("0x10"), tonumber("abc"), tonumber(""))
print(tonumber(5), tonumber(nil), tonumber("5x"), tonumber({}))
print(tonumber("-7"), tonumber("1e2"))
