#!/usr/bin/env bash
# vxrun's files that cannot be read or written: the real cause, a folder
# that is not there or a data.pod without the console palette the picture
# is drawn in.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
cart draws.vx 'function _draw() cls(8) end'

expect_failure() {  # reason, vxrun and its options
    local reason="$1" status=0
    shift
    $emu "$@" "$work/draws.vx" -f 2 > /dev/null 2> "$work/err" || status=$?
    test "$status" -eq 1 || { echo "status $status for $*"; exit 1; }
    grep -q "$reason" "$work/err" || { echo "want \"$reason\":"; cat "$work/err"; exit 1; }
}
vxrun="$build/vxrun"
$emu "$vxrun" "$work/draws.vx" -f 2 --png "$work/screen.png" --wav "$work/sound.wav"
test -s "$work/screen.png" && test -s "$work/sound.wav"
expect_failure "cannot write $work/no/screen.png: No such file or directory" "$vxrun" --png "$work/no/screen.png"
expect_failure "cannot write $work/no/sound.wav: No such file or directory" "$vxrun" --wav "$work/no/sound.wav"
status=0
$emu "$vxrun" "$work/draws.vx" --buttons "$work/no/buttons.txt" 2> "$work/err" || status=$?
test "$status" -eq 2 && grep -q "cannot read $work/no/buttons.txt: No such file or directory" "$work/err"

# The same vxrun beside a data.pod whose resource pod lost its palette.
mkdir "$work/tool"
cp "$vxrun" "$work/tool/vxrun"
python3 - "$build/data.pod" "$work/tool/data.pod" <<'EOF'
import sys
pod = open(sys.argv[1], 'rb').read()
open(sys.argv[2], 'wb').write(pod.replace(b'CPAL', b'XPAL', 1))
EOF
expect_failure "screen.png not written: no console palette in the resource pod of $work/tool/data.pod" \
    "$work/tool/vxrun" --png "$work/screen.png"
! grep -q "cannot write" "$work/err"
echo ok
