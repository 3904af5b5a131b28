print("10" + 5, "3" * "4", 10 .. "", "2" ^ 2)
print(pcall(function() return "abc" * 2 end))
