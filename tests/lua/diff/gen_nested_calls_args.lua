local function f(a, b, c) return (a or 0) + (b or 0) + (c or 0) end
local function two() return 10, 20 end
print(f(two()), f(1, two()), f(two(), 1), f((two())))
print(f(f(1, 2, 3), f(4, 5, 6), f(7, 8, 9)))
