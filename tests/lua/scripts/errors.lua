-- Runtime error texts.
local function try(f, ...)
  local ok, msg = pcall(f, ...)
  print(type(msg) == "string" and msg or type(msg))
end
try(function() undefined_global() end)
try(function() local t = nil; t.x = 1 end)
try(function() local t; return t.x end)
try(function() local a = {}; return a.b.c end)
try(function() local a = {b = {}}; return a.b.c.d end)
try(function() return 1 + {} end)
try(function() return "a" + 1 end)
try(function() local s = "x"; return s * 2 end)
try(function() return 1 < "x" end)
try(function() return {} < {} end)
try(function() return {} <= 1 end)
try(function() return #nil end)
try(function() local n; return #n end)
try(function() return "a" .. {} end)
try(function() return {} .. "a" end)
try(function() local up = nil; return (function() return up.x end)() end)
try(function() local t = {}; t:nomethod() end)
try(function() local t = {}; t.field() end)
try(function() return ("x")() end)
try(function() return -{} end)
try(function() return ~{} end)
try(function() return @{} end)
try(function() return {} << 1 end)
try(function() local t = {} t[nil] = 1 end)
try(function() error("plain", 0) end)
try(function() error({}) end)
try(function() error() end)
-- Errors unwind through nested protected calls and keep going.
print(pcall(pcall, error, "inner"))
print(select_count(pcall(function() return 1, 2, 3 end)))
-- Native-to-script nesting meets its limit at the same depth whether or not
-- the budget cut the thread on the way.
local depth = 0
local function nest()
  depth = depth + 1
  local ok, e = pcall(nest)
  if ok then return e end
  return "caught: " .. e
end
print(nest(), depth)
depth = 0
local deep = setmetatable({}, {__index = function(t, k) depth = depth + 1 return t[k] end})
print(pcall(function() return deep.x end))
print(depth)
-- Many protected calls in a row leave no levels behind.
for i = 1, 300 do pcall(function() for j = 1, 5 do end end) end
print(nest(), depth)
