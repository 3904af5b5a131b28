local handlers = {}
local function on(ev, f) handlers[ev] = handlers[ev] or {} handlers[ev][#handlers[ev] + 1] = f end
local function emit(ev, ...) for _, f in ipairs(handlers[ev] or {}) do f(...) end end
local log = {}
on("hit", function(d) log[#log + 1] = "a" .. d end)
on("hit", function(d) log[#log + 1] = "b" .. d end)
emit("hit", 5) emit("miss") emit("hit", 1)
print(table.concat(log, " "))
