print(string.gsub("abc", "()", function(p) return "[" .. p .. "]" end))
print(string.gsub("one two", "(%w+)", string.upper))
