print(string.match("abcd", "((a)(b)((c)d))"))
print(string.find("xyz", "(()y())"))
