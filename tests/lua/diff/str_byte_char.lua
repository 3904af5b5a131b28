print(string.byte("A"), string.byte("abc", 2), string.byte("abc", -1))
print(string.byte("abc", 1, 3))
print(string.byte("abc", 2, 10))
print(string.byte("abc", 3, 2))
print(string.char(72, 101, 108, 108, 111))
print(string.char() == "")
local t = {}
for i = 1, 5 do t[i] = string.char(96 + i) end
print(table.concat(t))
