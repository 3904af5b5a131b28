local saved
for i = 1, 10 do
  local v = i * 2
  if i == 4 then saved = function() return v end break end
end
print(saved())
