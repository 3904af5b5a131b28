print(string.match("f(a(b)c) d", "%b()"))
print(string.gsub("THE (quick) fox", "%f[%a]%a+", "W"))
print(string.find("hello world", "%f[%w]%w+", 2))
print(string.match("[[x]]", "%b[]"))
