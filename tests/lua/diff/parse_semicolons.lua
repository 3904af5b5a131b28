local a = 1; local b = 2;;; print(a + b);
do ; end
local function f() return end
print(f())
print((f()))
