local function wrapper(f, ...) local r = table.pack(pcall(f, ...)) return r.n, r[1] end
print(wrapper(function(...) return ... end, 1, 2, 3))
print(wrapper(error, "e"))
