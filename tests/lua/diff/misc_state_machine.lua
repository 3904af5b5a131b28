local transitions = {idle = {go = "run"}, run = {stop = "idle", jump = "air"}, air = {land = "run"}}
local state = "idle"
for _, ev in ipairs({"go", "jump", "land", "stop", "bogus"}) do
  local nxt = transitions[state][ev]
  print(state, ev, nxt or "ignored")
  state = nxt or state
end
