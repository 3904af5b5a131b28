local function make(id)
  return coroutine.create(function()
    local count = 0
    while true do count = count + 1 coroutine.yield(id .. count) end
  end)
end
local a, b = make("a"), make("b")
print(select(2, coroutine.resume(a)), select(2, coroutine.resume(b)), select(2, coroutine.resume(a)))
