print(1 < 2, 2 <= 2, 3 > 4, 4 >= 4, 1 ~= 2, 1 == 1)
print("a" < "b", "abc" < "abd", "Z" < "a", "" < "a")
print("10" < "9", 10 < 9)
print(nil == false, {} == {}, "1" == 1)
