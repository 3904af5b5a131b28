local n = 12
print(tostring(n):len(), (tostring(n)):rep(2))
