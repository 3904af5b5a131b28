local t = {}
t.self = t
t.list = {t, t}
print(t.self.self == t, t.list[2].self.list[1] == t)
