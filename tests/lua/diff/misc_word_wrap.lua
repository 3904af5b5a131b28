local text = "the quick brown fox jumps over the lazy dog again and again"
local line, lines = "", {}
for w in text:gmatch("%S+") do
  if #line + #w + 1 > 16 and #line > 0 then lines[#lines + 1] = line line = w
  else line = (#line > 0) and (line .. " " .. w) or w end
end
lines[#lines + 1] = line
for _, l in ipairs(lines) do print("[" .. l .. "]") end
