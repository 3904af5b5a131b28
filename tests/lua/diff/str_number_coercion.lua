print(string.len(12345), string.rep(7, 3), string.upper(10))
print(("5"):rep(2) + 1)
print(tostring(12) .. tostring(-3))
