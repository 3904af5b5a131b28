local e = {code = 404}
local ok, err = pcall(function() error(e) end)
print(ok, err == e, err.code)
print(pcall(error, {1, 2, 3}))
