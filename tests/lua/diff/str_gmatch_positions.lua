for p, w in string.gmatch("ab cd ef", "()(%a+)") do print(p, w) end
local n = 0
for _ in string.gmatch("aaa", "") do n = n + 1 end
print(n)
