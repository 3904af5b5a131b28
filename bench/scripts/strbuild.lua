-- Building text as carts do for their displays: scores and timers joined
-- with .., pieces cut with sub, numbers turned to text with tostr.
local tostr = tostr or tostring
local sub = sub or string.sub
local letters = "abcdefghijklmnopqrstuvwxyz"
local n = 0
for round = 1, 30000 do
  local line = ""
  for i = 1, 40 do
    line = line .. sub(letters, i % 26 + 1, i % 26 + 3)
  end
  local hud = "score:" .. round % 1000 * 7 .. " lives:" .. round % 4 .. " time:" .. tostr(round % 60) .. "s"
  local pad = ""
  for i = 1, #hud % 9 do pad = pad .. " " end
  local text = pad .. hud .. sub(line, round % 50 + 1, round % 50 + 10)
  n = (n + #text + #line) % 10000
end
print(n)
