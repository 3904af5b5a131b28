local chunk = load("local t = {...} return #t, t[1]")
print(chunk("a", "b"))
