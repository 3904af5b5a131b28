local function outer(a)
  local function mid(b)
    local function inner(c) return a + b + c end
    return inner
  end
  return mid
end
print(outer(1)(2)(3))
print((function(...) return select('#', ...) end)(1, 2, 3))
