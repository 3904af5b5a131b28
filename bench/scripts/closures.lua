-- Closures as carts make them: counters and callbacks over upvalues,
-- a list of particles each with its own update function.
local tostr = tostr or tostring
local function counter(step)
  local n = 0
  return function() n = (n + step) % 10000 return n end
end
local function make_particle(x, dx)
  local p = {x = x, life = 30}
  p.update = function()
    p.x = p.x + dx
    p.life = p.life - 1
    return p.life > 0
  end
  return p
end
local total = 0
for round = 1, 1200 do
  local parts = {}
  for i = 1, 100 do parts[i] = make_particle(i, i % 3 - 1) end
  local alive = #parts
  while alive > 0 do
    alive = 0
    for i = 1, #parts do
      if parts[i].update() then alive = alive + 1 end
    end
  end
  local c = counter(round % 7 + 1)
  for i = 1, 200 do total = (total + c()) % 10000 end
  local sum = 0
  local each = function(f) for i = 1, #parts do f(parts[i]) end end
  each(function(p) sum = (sum + p.x) % 10000 end)
  total = (total + sum) % 10000
end
print(tostr(total))
