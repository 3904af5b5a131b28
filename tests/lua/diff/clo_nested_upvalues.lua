local function a()
  local x = 1
  local function b()
    local y = 2
    local function c()
      x = x + 1
      y = y + 1
      return x + y
    end
    return c
  end
  return b(), function() return x end
end
local c, getx = a()
print(c(), c(), getx())
