#!/usr/bin/env bash
# Carts whose work or memory grows without end: the budget cuts every frame
# and the run ends on the memory limit with "out of memory" and status 1,
# in the test host and in the player's run without a window alike.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
status() { set +e; timeout 500 "$@" > "$work/out" 2> "$work/err"; echo $? > "$work/status"; set -e; cat "$work/status"; }

# A tail call that passes on all its values and 200 more: each call copies
# them all, is charged for them, and the stack grows to the limit over about
# a hundred budget-bound frames. Tables hold three quarters of the memory
# first: the copying grows with the square of the stack, and to the whole
# limit it is minutes of work on a busy machine.
ones="$(printf '1,%.0s' $(seq 200))"
cart tail.vx "t={} for j=1,24 do t[j]={} for i=1,8192 do t[j][i]=i end end
function f(...) return f(${ones}...) end f()"
test "$(status $emu "$build/vxrun" "$work/tail.vx" -f 1000000)" = 1
grep -qx "out of memory" "$work/err"
# The player's run is paced at 30 frames a second and its stack moves to
# fresh memory as it grows: a call that nests 200 values deeper each time
# reaches the same limit within a few frames (past it, it would be a stack
# overflow instead).
cart deep.vx "function f(...) return 1+f(${ones}1) end f()"
test "$(status $emu "$build/vemox" -x "$work/deep.vx")" = 1
grep -qx "out of memory" "$work/out"
