local function f(...) return select('#', ...), (select(2, ...)) end
print(f(nil, nil))
print(f(1))
print(pcall(select, 2))
