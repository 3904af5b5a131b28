local env = {x = 5}
local f = load("return x", "chunk", "t", env)
print(f())
local g = load("y = 10", "c2", "t", env)
g()
print(env.y, y)
