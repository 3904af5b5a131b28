local function handler(m) return "handled: " .. tostring(m) end
print(xpcall(function() error("bad") end, handler))
print(xpcall(function() return 1, 2 end, handler))
print(xpcall(function() error({}) end, function(e) return type(e) end))
