print(10 == "10", tostring(10) == "10", tonumber("10") == 10)
print(#tostring(12345))
