for i = 1, 20 do
  local s = ""
  if i % 3 == 0 then s = s .. "Fizz" end
  if i % 5 == 0 then s = s .. "Buzz" end
  print(s == "" and i or s)
end
