local t = {"b", "B", "a", "A", "_", "1"}
table.sort(t)
print(table.concat(t, " "))
print("a" < "aa", "b" > "abc", "" == "")
