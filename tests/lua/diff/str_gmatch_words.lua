local words = {}
for w in string.gmatch("the quick brown fox", "%a+") do words[#words + 1] = w end
print(#words, table.concat(words, "|"))
for k, v in string.gmatch("a=1, b=22, c=333", "(%w+)=(%w+)") do print(k, v) end
