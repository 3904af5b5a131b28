print(string.match("one two three", "%a+", 5))
print(string.match("one two three", "%a+", -5))
print(string.match("abc", "^b", 2))
