print(pcall(function() return 1, 2, 3 end))
print(pcall(function() end))
print(pcall(function(...) return select('#', ...) end, 1, 2))
print(select('#', pcall(function() return nil, nil end)))
