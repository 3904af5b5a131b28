local function inner() error("inner") end
local function middle()
  local ok, e = pcall(inner)
  error("middle after " .. tostring(ok))
end
print(pcall(middle))
print(pcall(pcall, error, "x"))
