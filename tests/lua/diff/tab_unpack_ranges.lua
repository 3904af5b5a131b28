local t = {"a", "b", "c", "d"}
print(table.unpack(t, 2, 3))
print(table.unpack(t, -1, 1))
print(table.unpack(t, 4))
print(select('#', table.unpack(t, 5)))
