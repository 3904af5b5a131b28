print(table.unpack({}, 1, 3))
print(select('#', table.unpack({}, 1, 3)))
print(table.unpack({1, nil, 3}, 1, 3))
