print(0x10, 0xff, 0XA, 10, 007, 1000)
print(3 == 3.0, 0x7fff, -0x10)
print(1 == 1, "1" == 1, 2 > 1)
