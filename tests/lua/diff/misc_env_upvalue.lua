local function sandbox(code)
  local env = {print = print, type = type}
  return load(code, "sb", "t", env)
end
sandbox("print('in sandbox', type(string))")()
local _ENV = {print = print, type = type}
print(type(table))
