local s = "hello"
print(s:upper(), s:len(), s:sub(2, 3), ("%s!"):format(s))
print(#s:rep(3), s:byte(1))
print(getmetatable("").__index == string)
