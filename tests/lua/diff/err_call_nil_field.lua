local t = {}
print(pcall(function() t.missing() end))
print(pcall(function() local f = 5 f() end))
print(pcall(function() t:method() end))
