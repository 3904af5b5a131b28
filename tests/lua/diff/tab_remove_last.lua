local t = {1, 2, 3}
print(table.remove(t), #t)
print(table.remove(t), #t)
print(table.remove(t), #t)
