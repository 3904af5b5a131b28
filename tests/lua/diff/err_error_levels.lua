local function lvl1() error("at1", 1) end
local function lvl2() error("at2", 2) end
local function caller() lvl2() end
print(pcall(lvl1))
print(pcall(caller))
