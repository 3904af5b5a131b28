local a, b, c = 1, nil, false
print(a and b, a or b, b or c, c or a, b and a, not b and a)
print(a and b or "x", (a or b) and c, nil == false)
local x = (b == nil) and "nil!" or "notnil"
print(x)
