local n = 0
local t = {inc = function() n = n + 1 return n end, get = function() return n end}
t.inc() t.inc()
print(t.get(), n)
