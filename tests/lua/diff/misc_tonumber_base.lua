print(tonumber("8", 8), tonumber("777", 8) == nil)
print(tonumber("10", 36) == nil, tonumber("", 10))
print(pcall(tonumber, "10", 1))
