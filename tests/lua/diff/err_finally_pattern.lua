local log = {}
local function try(f, ...)
  local r = table.pack(pcall(f, ...))
  log[#log + 1] = r[1] and "ok" or "fail"
  return table.unpack(r, 1, r.n)
end
print(try(function(a) return a * 2 end, 21))
print(try(function() error("x", 0) end))
print(table.concat(log, ","))
