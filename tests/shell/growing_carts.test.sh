#!/usr/bin/env bash
# Carts whose work or memory grows without end: the budget cuts every frame
# and the run ends on the memory limit with "out of memory" and status 1,
# in the test host and in the player's run without a window alike.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
status() { set +e; timeout 500 "$@" > "$work/out" 2> "$work/err"; echo $? > "$work/status"; set -e; cat "$work/status"; }

# A tail call that passes on all its values and 200 more: each call copies
# them all, is charged for them, and the stack grows to the limit. (The copies
# add up to the square of the values over the growth per call; with much less
# growth the player's run, at 30 frames a second, would take minutes.)
ones="$(printf '1,%.0s' $(seq 200))"
cart tail.vx "function f(...) return f(${ones}...) end f()"
test "$(status $emu "$build/vxrun" "$work/tail.vx" -f 1000000)" = 1
grep -qx "out of memory" "$work/err"
test "$(status $emu "$build/vemox" -x "$work/tail.vx")" = 1
grep -qx "out of memory" "$work/out"
