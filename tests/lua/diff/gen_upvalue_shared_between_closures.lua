local function mk()
  local v = 0
  local function a() v = v + 1 return v end
  local function b() v = v * 10 return v end
  return a, b
end
local a, b = mk()
print(a(), b(), a(), b())
