local function make()
  local f
  local n = 0
  f = function() n = n + 1 if n < 3 then return f() end return n end
  return f
end
print(make()())
