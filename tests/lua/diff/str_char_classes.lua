local s = "aZ9 _!\t\n"
for _, c in ipairs({"%a", "%d", "%l", "%u", "%s", "%w", "%p", "%c", "%x"}) do
  local _, n = string.gsub(s, c, "")
  print(c, n)
end
print(string.gsub("a1b2", "%A", "."))
