print(type(collectgarbage("count")))
print(collectgarbage("step") ~= nil)
print(collectgarbage() == 0)
print(pcall(collectgarbage, "bogus"))
