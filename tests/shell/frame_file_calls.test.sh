#!/usr/bin/env bash
# An empty frame asks nothing of the file system: the system calls that name
# a file or folder (making or looking at the home folder, opening files) on
# the thread that runs the cart are the same in a run of 300 frames as in one
# of 30. Skipped without strace.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
cart empty.vx 'function _update60() end function _draw() end'

# file_calls FRAMES: each call and the file it names, with its count, of a
# run of the empty cart for FRAMES frames (the run's home named alike).
file_calls() {
    strace -f -qq -e trace=%file -o "$work/calls" "$build/vxrun" "$work/empty.vx" -f "$1" > /dev/null
    own_calls "$work/calls" "$work/empty.vx" |
        sed -E -e 's/vemox-run\.[A-Za-z0-9]+/vemox-run/g' -e 's/^[0-9]+ +([a-z0-9_]+)\([^"]*("[^"]*")?.*/\1 \2/' |
        sort | uniq -c
}
file_calls 30 > "$work/few"
file_calls 300 > "$work/many"
if ! diff "$work/few" "$work/many" > "$work/grown"; then
    echo "calls that grow with the frames (30 frames <, 300 frames >):"
    cat "$work/grown"
    exit 1
fi
echo ok
