local function helper(x) return coroutine.yield(x * 2) end
local co = coroutine.create(function(a)
  local b = helper(a)
  local c = helper(b)
  return a + b + c
end)
print(coroutine.resume(co, 1))
print(coroutine.resume(co, 5))
print(coroutine.resume(co, 7))
