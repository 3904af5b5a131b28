local s = "hello"
print(s:sub(2, 4), s:sub(-3), s:sub(0), s:sub(4, 2) == "", s:sub(-10, -8) == "")
print(s:sub(2), s:sub(5, 5), s:sub(6), s:sub(-1, -1))
print(("x"):sub(1, 100))
