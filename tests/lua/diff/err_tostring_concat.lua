print(pcall(function() return "x" .. {} end))
print(pcall(function() return nil .. "x" end))
print(pcall(function() local a = {} return a .. "s" end))
