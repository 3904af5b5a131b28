print(table.concat({1, 2, 3}))
print(table.concat({1, "a", 2}, "-"))
print(pcall(table.concat, {1, {}, 3}))
print(table.concat({}, ",") == "")
