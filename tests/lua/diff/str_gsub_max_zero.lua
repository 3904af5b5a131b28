print(string.gsub("aaa", "a", "b", 0))
print(string.gsub("aaa", "a", "b", 1))
print(string.gsub("", "x", "y"))
