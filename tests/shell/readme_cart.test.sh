#!/usr/bin/env bash
# The first cart of README's "Writing a cart", copied as a reader would copy
# it, runs under vxrun: the arrows move its ball, Z prints where it is and
# plays its sound, silent before; an error added as the last line of its
# second tab is reported at the line and tab README's counting gives.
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
$emu "$build/vxrun" "$work/first.vx" -f 40 --buttons "$work/buttons" --wav "$work/first.wav" > "$work/out" 2> "$work/err" ||
    fail "the README cart failed: $(head -c 400 "$work/err")"
grep -qE '^ball at (6[5-9]|[7-9][0-9]|1[0-2][0-9]),64$' "$work/out" ||
    fail "the ball did not move right: $(head -c 200 "$work/out")"
# Frame 20 is 0.67 s in: silence before, the sound within a fifth of a second.
if command -v python3 > /dev/null; then
    python3 - "$work/first.wav" <<'PY' || fail "the README cart's sound"
import struct, sys, wave
w = wave.open(sys.argv[1])
n, rate = w.getnframes(), w.getframerate()
d = struct.unpack('<%dh' % (n * w.getnchannels()), w.readframes(n))
loud = lambda a, b: max(abs(x) for x in d[int(a * rate):int(b * rate)])
if loud(0, 0.6) != 0 or loud(0.67, 0.87) < 1000:
    sys.exit('sound before Z %d, after %d' % (loud(0, 0.6), loud(0.67, 0.87)))
PY
fi

# Lines of the last tab: those after its -->8, up to the first section after
# the code.
lines=$(awk '/^__lua__$/ { code = 1; next } code && /^__[a-z]+__/ { exit } /^-->8$/ { n = 0; next } { n++ } END { print n }' "$work/first.vx")
# The last tab ends with `end`: the call goes in before it.
awk -v last="$lines" '/^-->8$/ { tab = 1; n = -1 } tab { n++ } tab && n == last { print " nosuch()" } { print }' \
    "$work/first.vx" > "$work/broken.vx"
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
