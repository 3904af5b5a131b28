print(string.format("%s=%s; %s", "a", 1, "end"))
print(string.format("%10s|", "right"))
print(string.format("%-10s|", "left"))
print(string.format("%q", "multi\nline"))
