local s = "hello"
print(#s * 2, -#s, #s .. #s, #(s .. s), #s == 5)
