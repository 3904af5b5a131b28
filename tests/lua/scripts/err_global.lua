local x = 1
f()
