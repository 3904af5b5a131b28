local cache = setmetatable({}, {__mode = "v"})
cache[1] = {}
local keep = {}
cache[2] = keep
collectgarbage()
collectgarbage()
print(cache[1] == nil, cache[2] == keep)
