-- Runs each program named on the command line in a fresh environment (its
-- own globals, the standard ones visible through it), between two marker
-- lines, so that one interpreter process runs the whole corpus.
for _, name in ipairs({...}) do
  print("\1BEGIN " .. name)
  local env = setmetatable({}, {__index = _G})
  env._G = env
  local chunk, err = loadfile(name, "t", env)
  local ok = false
  if chunk then ok, err = pcall(chunk) end
  print("\1END " .. name .. (ok and " ok" or " failed"))
end
