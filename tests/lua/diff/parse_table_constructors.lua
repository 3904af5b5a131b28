local t = {1, 2, 3; 4, n = 5, ["k"] = 6, [10] = 7,}
print(#t, t.n, t.k, t[10])
local function three() return 1, 2, 3 end
local u = {three(), three()}
print(#u, u[1], u[2], u[4])
local v = {three(), (three())}
print(#v)
local w = {[1] = "a", "b"}
print(w[1])
