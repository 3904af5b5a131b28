local function count(...) return select('#', ...) end
local function pass(...) return ... end
print(count(pass(1, nil, 3)), count(pass()), count(pass(nil)))
print(pass(1, nil, 3))
