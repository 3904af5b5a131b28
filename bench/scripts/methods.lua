-- Method calls through a metatable's __index.
local Point = {}
Point.__index = Point
local function new(x, y) return setmetatable({x = x, y = y}, Point) end
function Point:move(dx, dy) self.x = self.x + dx; self.y = self.y + dy; return self end
function Point:norm1() local x, y = self.x, self.y; if x < 0 then x = -x end; if y < 0 then y = -y end; return x + y end
local p = new(0, 0)
local s = 0
for k = 1, 500 do
  for i = 1, 10000 do
    p:move(1, -1)
    if p.x > 1000 then p.x = -1000; p.y = 1000 end
    s = (s + p:norm1()) % 10000
  end
end
print(s)
