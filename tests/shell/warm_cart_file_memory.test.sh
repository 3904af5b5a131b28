#!/usr/bin/env bash
# Once warm, a reload, a cstore and a cart's load take no memory from the
# system (no brk, mmap or munmap): the cart record, the file's bytes and the
# text written are kept from call to call, where a record made and freed a
# call grew and shrank the heap by 144 KiB each time. Each cart first makes
# the call through 300 frames (which also warms the frames' own blocks: the
# recorder's ring, the picture of a held cart), then makes it 100 times
# between two lines it prints; only the calls of the thread that printed
# them are counted. Skipped without strace, and in the build with the
# address checker, whose heap holds every freed block back by design (any
# block taken there is fresh memory, however small).
set -euo pipefail
build="$1"
if grep -q '^VEMOX_SANITIZE:BOOL=ON' "$build/CMakeCache.txt" 2> /dev/null; then
    echo "the address checker's heap holds freed blocks back"
    exit 77
fi
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"

# warm_then_counted NAME SETUP CALL: a cart that makes CALL three times an
# update for 300 frames, then 100 times between "begin" and "end".
warm_then_counted() {
    cart "$1.vx" "$2 n=0 f=0 function _update() f+=1
if f<300 then for i=1,3 do $3 end return end
if n==0 then printh('begin') end
while n<100 do $3 n+=1 end printh('end') stop() end"
}
full="for a=0,0x42ff do poke(a,a*7) end"
warm_then_counted reload "$full cstore(0,0,0x4300,'full.vx')" "reload(0,0,16,'full.vx')"
warm_then_counted cstore "$full" "cstore(0,0,0x4300,'full.vx')"
# A cart loads one of data.pod's; without a window it goes on running.
warm_then_counted load "" "load('coil.vx')"

for name in reload cstore load; do
    strace -f -qq -o "$work/$name.calls" "$build/vxrun" "$work/$name.vx" -f 100000 > "$work/$name.out" 2> "$work/$name.err" ||
        fail "$name: the run failed: $(head -c 300 "$work/$name.err")"
    [ "$(grep -cxE 'begin|end' "$work/$name.out")" -eq 2 ] || { fail "$name: the cart never made its calls"; continue; }
    awk '/write\(1, "begin/ { thread = $1 }
        thread && $1 == thread && / (brk|mmap|munmap)\(/ { print }
        /write\(1, "end/ { thread = 0 }' "$work/$name.calls" > "$work/$name.memory"
    [ ! -s "$work/$name.memory" ] ||
        fail "$name: $(wc -l < "$work/$name.memory") calls for memory in 100 calls: $(head -n 3 "$work/$name.memory")"
done
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
