#!/usr/bin/env bash
# Every function a cart can call, called with awkward arguments (none, nil,
# texts, tables, booleans, extremes, fractions, negatives) through the vxrun
# test host: nothing may crash or make the sanitizers report, and functions
# that neither stop a cart nor take frames must return to it every time.
set -euo pipefail
build="$(cd "$1" && pwd)"
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
vxrun="$build/vxrun"
cart="$(cd "$(dirname "$0")" && pwd)/carts/odd_arguments.vx"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export HOME="$work/home"
mkdir -p "$HOME"

# These end or restart the cart, raise errors on purpose (bad memory access,
# a second cartdata(), printh to a missing folder), stall it like a slow
# device or print on the console for many frames: they only have to run clean.
may_stop=" stop exit shutdown reboot run load __load reset extcmd __extcmd flip cartdata cstore reload "
may_stop+=" memcpy memset poke poke2 poke4 serial printh __printh info help ls dir login install_games install_demos "

$emu "$vxrun" "$cart" -f 5 > "$work/names" 2> /dev/null || true
count=$(wc -l < "$work/names")
if [ "$count" -lt 100 ]; then
    echo "the cart listed only $count functions" >&2
    exit 1
fi

# one NAME: runs the cart on NAME; prints a line for each fault found.
one() {
    local name="$1" dir="$work/run_$1" status=0
    mkdir -p "$dir"
    # Each run has a copy of its own: save() with odd arguments writes the
    # cart's own file, which the other runs would read half-written.
    cp "$cart" "$dir/odd_arguments.vx"
    (cd "$dir" && $emu "$vxrun" odd_arguments.vx --param "$name" -f 600 > out 2> err) || status=$?
    if grep -aqE 'Sanitizer|: runtime error:' "$dir/err"; then
        echo "$name: sanitizer report"; grep -aE 'Sanitizer|: runtime error:' "$dir/err" | head -n 5
    elif [ "$status" -gt 1 ]; then
        echo "$name: vxrun ended with status $status"
    elif [[ "$may_stop" != *" $name "* ]] && ! grep -q '^done ' "$dir/out"; then
        echo "$name: did not return to the cart"; tail -n 5 "$dir/err"
    fi
}
export -f one
export work vxrun cart may_stop emu
xargs -P 4 -I{} bash -c 'one "$@"' _ {} < "$work/names" > "$work/faults"
if [ -s "$work/faults" ]; then
    cat "$work/faults" >&2
    exit 1
fi
