local function last(...) return (select(-1, ...)) end
print(last(1, 2, 3), last("only"))
print(pcall(select, 0, 1))
print(pcall(select, -3, 1, 2))
