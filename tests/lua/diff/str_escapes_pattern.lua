print(("1+1=2"):find("+", 1, true))
print(("a.b"):gsub("%.", "%%"))
print(("50%"):gsub("%%", " percent"))
print(("(x)"):match("%((%a)%)"))
