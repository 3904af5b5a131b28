print("\97\98\99", "\x41\x42", "tab\there", "nl\\n")
print(#"\n", #"\\", ("\""):byte(), ("\'"):byte())
print("\0" == "\x00", #"a\0b")
