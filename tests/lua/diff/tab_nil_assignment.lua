local t = {1, 2, 3}
t[3] = nil
print(#t)
t.x = 1
t.x = nil
print(t.x, next({x = nil}))
