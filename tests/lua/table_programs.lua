-- Writes table_programs.txt: programs that build a table from integer keys
-- (set, clear, add with and without nil, insert, delete; started empty, from
-- a constructor with holes or from pack) and, for each, what it returns: the
-- length after every step, then the contents in pairs order.
--
--   cmake --build build/release --target vxlua
--   cd tests/lua
--   lua5.2 table_programs.lua "../../build/release/vxlua -s 0x5EED2026" > table_programs.txt
--
-- The command given runs each program; it must fix the string hash seed to
-- 0x5EED2026, as table_programs_test.cpp does, since pack's field n is a
-- string key and its node decides where the number keys go. The programs
-- come from a seeded generator, so the same command writes the same file.
local vxlua = assert(arg[1], "usage: lua5.2 table_programs.lua VXLUA")

-- The first line of the file: helpers each program calls. Every step notes
-- #t; r() gives the lengths and then key=value in pairs order.
local prelude = "h='' function n() h=h..' '..#t end " ..
  "function s(k,v) t[k]=v n() end function c(k) t[k]=nil n() end " ..
  "function a(v) add(t,v) n() end function i(v,p) if p>#t+1 then p=#t+1 end add(t,v,p) n() end " ..
  "function d(v) del(t,v) n() end function x(p) deli(t,p) n() end " ..
  "function r() local o=h..' |' for k,v in pairs(t) do o=o..' '..k..'='..v end return o end"

local state = 20261215
local function random(n)  -- 1..n
  state = state * 16807 % 2147483647
  return state % n + 1
end

local function value_list(count)
  local values = {}
  for v = 1, count do values[v] = random(3) == 1 and "nil" or tostring(random(9)) end
  return table.concat(values, ",")
end

local function program()
  local start = random(4)
  local parts
  if start == 1 then
    parts = {"t={}"}
  elseif start == 2 then
    parts = {"t={" .. value_list(random(7) - 1) .. "}"}
  elseif start == 3 then
    parts = {"t=pack(" .. value_list(random(7) - 1) .. ")"}
  else
    parts = {"t={} for j=1," .. random(12) .. " do t[j]=j end"}
  end
  parts[#parts + 1] = "n()"
  local key_range = random(2) == 1 and 6 or 14
  for _ = 1, 6 + random(10) do
    local step = random(9)
    local k, v = random(key_range) - (random(8) == 1 and 2 or 0), random(9)
    if step <= 2 then
      parts[#parts + 1] = ("s(%d,%d)"):format(k, v)
    elseif step == 3 then
      parts[#parts + 1] = ("c(%d)"):format(k)
    elseif step == 4 then
      parts[#parts + 1] = ("a(%d)"):format(v)
    elseif step <= 6 then
      parts[#parts + 1] = "a(nil)"
    elseif step == 7 then
      parts[#parts + 1] = ("i(%s,%d)"):format(random(3) == 1 and "nil" or tostring(v), random(4))
    elseif step == 8 then
      parts[#parts + 1] = ("d(%d)"):format(v)
    else
      parts[#parts + 1] = ("x(%d)"):format(random(4))
    end
  end
  return table.concat(parts, " ")
end

print(prelude)
for _ = 1, 400 do
  local text = program()
  local pipe = assert(io.popen(("%s -e %q"):format(vxlua, prelude .. " " .. text .. " print(r())")))
  local out = pipe:read("*l")
  pipe:close()
  print(text .. "\t" .. assert(out, text))
end
