local ok, msg = pcall(function() error("boom") end)
print(ok, msg)
print(pcall(function() error("no position", 0) end))
print(pcall(function() error() end))
