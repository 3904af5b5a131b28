print(#"", #"hello", #{}, #{1, 2, 3}, #{n = 1})
local t = {}
for i = 1, 100 do t[i] = i end
print(#t)
t[#t] = nil
print(#t)
