local t = setmetatable({}, {__ipairs = function(self)
  return function(s, i) if i < 2 then return i + 1, "v" .. (i + 1) end end, self, 0
end})
for i, v in ipairs(t) do print(i, v) end
