print(string.upper("Hello World"), string.lower("Hello World"))
print(string.reverse("abcdef"), string.reverse(""), string.len("four"), #"")
print(("MiXeD"):lower():upper())
