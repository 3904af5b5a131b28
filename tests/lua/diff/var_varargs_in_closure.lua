local function outer(...)
  local args = table.pack(...)
  return function() return table.unpack(args, 1, args.n) end
end
print(outer(1, 2, nil)())
print(select('#', outer(1, 2, nil)()))
