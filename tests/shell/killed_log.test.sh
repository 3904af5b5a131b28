#!/usr/bin/env bash
# A run killed outright (SIGKILL: no shutdown, nothing flushed at the end)
# while a line repeats every frame leaves log.txt ending in that line's
# count so far: the log holds back nothing it was given.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"

# The same reload every frame: one log line a frame.
cart reload.vx 'function _update() reload(0,0,0x100,"data.vx") end'
log="$HOME/.morvanix/vemo-x/log.txt"
# The last count in the log, or 0.
count() { sed -n 's/^ *\.\.\. repeated \([0-9]*\) times$/\1/p' "$log" 2> /dev/null | tail -n 1 | grep . || echo 0; }

$emu "$build/vemox" -x "$work/reload.vx" > "$work/out" 2> "$work/err" &
pid=$!
# Counted that far, or ended.
counted_to() { [ "$(count)" -ge "$1" ] || gone "$pid"; }
poll 120 counted_to 50 || true
kill -0 "$pid" 2> /dev/null || fail "the run ended by itself: $(head -c 300 "$work/err")"
seen="$(count)"
kill -KILL "$pid" 2> /dev/null || true
wait "$pid" 2> /dev/null || true

[ "$seen" -ge 50 ] || fail "no count of 50 or more while it ran: $(tail -n 3 "$log" 2> /dev/null)"
# Counted to the last frame before the kill: at least as far as seen, and
# the count is the last line, whole, right after the line it counts.
[ "$(count)" -ge "$seen" ] || fail "the count went back from $seen to $(count)"
tail -n 1 "$log" | grep -qx " *\.\.\. repeated [0-9]* times" || fail "the log ends in: $(tail -n 1 "$log" | head -c 200)"
[ "$(tail -c 1 "$log" | od -An -c | tr -d ' ')" = '\n' ] || fail "the last line is cut"
tail -n 2 "$log" | head -n 1 | grep -q "reload()ing 256 bytes" || fail "no reload line before the count: $(tail -n 2 "$log")"
exit $((failures > 0))
