print(string.gsub("aaa", "^a", "b"))
print(string.gsub("hello", "^", ">"))
print(string.gsub("hello", "$", "<"))
print(string.gsub("  x  ", "^%s+", ""))
