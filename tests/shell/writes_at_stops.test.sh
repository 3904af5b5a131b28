#!/usr/bin/env bash
# What a cart writes is in the file system when its call returns, and a stop
# never waits on a flush. Under strace:
# - every rename and link slowed 0.4 s (as another program's flush of the
#   journal slows them), the player killed (KILL or TERM) the moment the cart
#   prints after two stores: both files, there before, hold what was stored;
# - every sync slowed ten minutes, TERM ends the player long before one
#   would return, whether the cart runs, ended in an error or ended, in
#   "vemox -x" and vxrun; what the cart stored is there (its cart data too,
#   saved as the player ends), and a cart storing
#   a file every frame meanwhile leaves no pile of files open for the flush.
# Without a signal the player syncs what was stored before it ends. Stores
# parked by their price leave the player's own files free.
# Skipped without strace.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"

# slowed DIR CALLS MICROSECONDS PROGRAM...: runs the program under strace in
# the background, each of CALLS delayed, its output in DIR; $tracer is
# strace's process, whose child is the program.
slowed() {
    local dir="$1" calls="$2" delay="$3"
    shift 3
    mkdir -p "$dir"
    strace -f -qq -o /dev/null -e trace="$calls" -e inject="$calls:delay_enter=$delay" $emu "$@" \
        > "$dir/out" 2> "$dir/err" &
    tracer=$!
}
program() { pgrep -P "$tracer" | head -1; }

# stop NAME SIGNAL SECONDS STATE: once STATE (a command) holds, sends the
# signal to the program, which must end within SECONDS.
stop() {
    local name="$1" signal="$2" seconds="$3" pid
    shift 3
    if ! poll 120 "$@"; then
        fail "$name: never reached: $*; $(head -c 300 "$work/$name/err")"
    else
        pid=$(program)
        kill "-$signal" "$pid"
        poll "$seconds" exited "$pid" || fail "$name: still running $seconds s after SIG$signal"
    fi
    kill -KILL "$tracer" 2> /dev/null || true
    wait "$tracer" 2> /dev/null || true
    if grep -aqE 'Sanitizer|: runtime error:' "$work/$name/err"; then
        fail "$name: sanitizer report"
        grep -aE 'Sanitizer|: runtime error:' "$work/$name/err" | head -n 5 >&2
    fi
}

# stored NAME FILE: FILE, a cart file of the home's cstore folder, holds the
# byte 0x5a every cart here stores at address 0 (its sheet starts "a5").
stored() {
    local file
    file=$(find "$work/$1/home" -path "*/cstore/$2" 2> /dev/null | head -1)
    if [ -z "$file" ]; then
        fail "$1: $2 was not written"
    elif [ "$(grep -A 1 '^__gfx__' "$file" | tail -1 | cut -c 1-2)" != a5 ]; then
        fail "$1: $2 does not hold what was stored"
    fi
}
player() { echo "$build/vemox" -x "$work/$2.vx" -home "$work/$1/home/"; }
said() { grep -q "$2" "$work/$1/out" "$work/$1/err"; }

cart two.vx 'function _init() poke(0, 0x5a) cstore(0, 0, 1, "c1.vx") cstore(0, 0, 1, "c2.vx") printh("spinning") end
function _update() end'
for signal in KILL TERM; do
    name="renames-$signal"
    # Old versions of both, each a cart whose sheet starts "00".
    mkdir -p "$work/$name/home/cstore"
    cp "$work/two.vx" "$work/$name/home/cstore/c1.vx"
    cp "$work/two.vx" "$work/$name/home/cstore/c2.vx"
    slowed "$work/$name" rename,renameat,renameat2,link,linkat 400000 $(player "$name" two)
    stop "$name" "$signal" 120 said "$name" spinning
    stored "$name" c1.vx
    stored "$name" c2.vx
done

# open_files NAME: at most as many files open as the syncing thread may hold
# and the player's own, however many stores wait for their flush.
open_files() {
    local n
    n=$(ls "/proc/$(program)/fd" | wc -l)
    [ "$n" -le 120 ] || fail "$1: $n files open"
}
cart runs.vx 'f = 0
function _update60() f += 1 poke(0, 0x5a) cstore(0, 0, 1, "r.vx") if f >= 300 then printh("spinning") end end'
cart error.vx 'poke(0, 0x5a) cstore(0, 0, 1, "e.vx") printh("stored") x = nil + 1'
cart ended.vx 'poke(0, 0x5a) cstore(0, 0, 1, "n.vx") printh("stored")'
syncs=fsync,fdatasync,sync_file_range,syncfs,sync
for run in runs:spinning:r.vx error:nil:e.vx ended:stored:n.vx; do
    IFS=: read -r cart state file <<< "$run"
    name="syncs-x-$cart"
    slowed "$work/$name" "$syncs" 600000000 $(player "$name" "$cart")
    [ "$cart" != runs ] || { poll 120 said "$name" "$state" && open_files "$name"; }
    stop "$name" TERM 60 said "$name" "$state"
    stored "$name" "$file"
    name="syncs-vxrun-$cart"
    slowed "$work/$name" "$syncs" 600000000 "$build/vxrun" "$work/$cart.vx" -f 100000
    stop "$name" TERM 60 said "$name" "$state"
done
# Without a signal the player waits for the syncs of what the cart stored,
# each slowed a second, before it ends.
mkdir -p "$work/unstopped"
strace -f -qq -e trace=fsync,fdatasync -e inject=fsync,fdatasync:delay_exit=1000000 -o "$work/unstopped/calls" \
    $emu "$build/vemox" -x "$work/ended.vx" -home "$work/unstopped/home/" > "$work/unstopped/out" 2>&1 || true
grep -qE '(fsync|fdatasync).*\) += 0( \(DELAYED\))?$' "$work/unstopped/calls" || fail "unstopped: no sync ended before the end"

# Cart data, saved as the player ends, is in its file and waits on no sync.
cart cdata.vx 'cartdata("stops") dset(0, 42) printh("spinning") function _update() end'
name=syncs-x-cdata
slowed "$work/$name" "$syncs" 600000000 $(player "$name" cdata)
stop "$name" TERM 60 said "$name" spinning
grep -q '^002a0000' "$work/$name/home/cdata/stops.vxd.txt" 2> /dev/null || fail "$name: the cart's data was not kept"

# Stores the budget parks mid-call bind only themselves: the player's own
# files, such as the picture vxrun writes at the end, are free meanwhile.
cart paused.vx 'function _update() for i = 1, 3 do cstore(0, 0, 0x4300) end end'
status=0
$emu "$build/vxrun" "$work/paused.vx" -f 5 --png "$work/paused.png" > "$work/paused.out" 2>&1 || status=$?
[ "$status" -eq 0 ] && [ -s "$work/paused.png" ] || fail "paused: status $status, $(tail -1 "$work/paused.out")"
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
