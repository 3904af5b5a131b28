-- line comment
--[[ block
comment ]] print("after block")
--[==[ another ]] still comment ]==] print("level 2")
print([[long
string]], [==[with ]] inside]==])
print("esc: \65\066\x43 \t|tab \\ \" \'", 'single "q"')
print("a\z
      b", #"\0\1\2")
