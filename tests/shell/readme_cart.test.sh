#!/usr/bin/env bash
# The first cart of README's "Writing a cart", copied as a reader would copy
# it, runs under vxrun: the arrows move its ball and Z prints where it is;
# an error added as the last line of its second tab is reported at the line
# and tab README's counting gives.
set -euo pipefail
build="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/tests/support/cart_runs.sh"

# The indented block that starts with the cart's header line, unindented.
awk '/^    vemo-x cartridge/ { on = 1 }
     on && /^[^ ]/ { exit }
     on { sub(/^    /, ""); print }' "$root/README.md" | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}' > "$work/first.vx"
grep -q '^__lua__$' "$work/first.vx" || { echo "README has no cart to copy" >&2; exit 1; }

# Right held from frame 3, Z pressed at frame 20.
printf '3 2\n20 18\n22 0\n' > "$work/buttons"
$emu "$build/vxrun" "$work/first.vx" -f 30 --buttons "$work/buttons" > "$work/out" 2> "$work/err" ||
    fail "the README cart failed: $(head -c 400 "$work/err")"
grep -qE '^ball at (6[5-9]|[7-9][0-9]|1[0-2][0-9]),64$' "$work/out" ||
    fail "the ball did not move right: $(head -c 200 "$work/out")"

# Lines of the last tab: those after its -->8.
lines=$(awk '/^-->8$/ { n = 0; next } { n++ } END { print n }' "$work/first.vx")
# The last tab ends with `end`: the call goes in before it.
sed '$d' "$work/first.vx" > "$work/broken.vx"
printf ' nosuch()\nend\n' >> "$work/broken.vx"
printf '0 0\n3 16\n' > "$work/press"
status=0
$emu "$build/vxrun" "$work/broken.vx" -f 30 --buttons "$work/press" > "$work/out" 2> "$work/err" || status=$?
[ "$status" -eq 1 ] || fail "the broken cart ended with status $status"
grep -q "runtime error line $lines tab 1" "$work/out" "$work/err" ||
    fail "expected 'runtime error line $lines tab 1': $(cat "$work/out" "$work/err" | head -c 400)"
# And README says so of the same line.
grep -q "reported as \`runtime error line $lines tab 1\`" "$root/README.md" ||
    fail "README does not give the report of line $lines of tab 1"
exit $((failures > 0))
