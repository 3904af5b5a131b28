local function ispal(s) s = s:lower():gsub("[^%a]", "") return s == s:reverse() end
for _, w in ipairs({"Racecar", "A man, a plan, a canal: Panama", "hello"}) do print(ispal(w)) end
