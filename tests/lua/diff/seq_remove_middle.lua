local t = {"a", "b", "c", "d", "e"}
print(table.remove(t, 2), table.concat(t, ""))
print(table.remove(t, #t), table.concat(t, ""))
print(table.remove(t, 1), table.concat(t, ""))
print(#t)
