print(string.match('say "hi" now', '(["\'])(.-)%1'))
print(string.find("abcabc", "(abc)%1"))
print(string.gsub("aa bb cd", "(%a)%1", "<%1>"))
