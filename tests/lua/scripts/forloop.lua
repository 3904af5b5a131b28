-- Numeric for loops: zero steps, the edges of the number range, fractions.
local function count(a, b, c)
  local n, last = 0, nil
  for i = a, b, c do n = n + 1; last = i end
  return n, last
end
print(count(1, 10, 0))
print(count(10, 1, 0))
print(count(32760, 32767, 1))
print(count(-32760, -32768, -1))
print(count(1, 3, 1))
print(count(3, 1, -1))
print(count(3, 1, 1))
print(count(0, 1, 0.25))
print(count(32767, 32767, 1))
print(count(-32768, -32768, -1))
print(count(32000, 32767, 100))
local t = {}
for i = 0, 1, 0.25 do t[#t + 1] = i end
print(t[1], t[2], t[3], t[4], t[5], #t)
for i = "1", 3 do t[i] = i end
print(t[1], t[2], t[3])
print(pcall(function() for i = "x", 3 do end end))
print(pcall(function() for i = 1, {} do end end))
print(pcall(function() for i = 1, 2, "y" do end end))
-- The loop variable is a copy: changing it does not change the loop.
local n = 0
for i = 1, 5 do i = i * 10; n = n + 1 end
print(n)
