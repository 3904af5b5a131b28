print(tostring(1), tostring(-7), tostring("s"), tostring(true), tostring(nil))
print(type(tostring({})), tostring(print):sub(1, 9))
print(tostring(0), tostring(100) .. "")
