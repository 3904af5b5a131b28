#!/usr/bin/env bash
# A cstore never waits on the disk in the cart's frame: the thread that
# runs the cart neither renames nor syncs a file, other threads do (a store
# written again before its turn is written once); and a reload right after
# the store reads the new bytes. Skipped without strace.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
cart stores.vx 'f=0
function _update60()
 f+=1 poke(0,f%256) cstore(0,0,16,"b.vx") reload(0x100,0,16,"b.vx")
 if peek(0x100)!=f%256 then printh("stale "..f) end
 printh("stored "..f)
end'

strace -f -qq -e trace=fsync,fdatasync,sync_file_range,syncfs,sync,rename,renameat,renameat2,open,openat,openat2 \
    -o "$work/calls" "$build/vxrun" "$work/stores.vx" -f 200 > "$work/out"
grep -q stale "$work/out" && fail "a reload read old bytes: $(grep -m 3 stale "$work/out" | tr '\n' ' ')"
stores=$(grep -c stored "$work/out" || true)
[ "$stores" -ge 3 ] || fail "the cart stored $stores times"

own=$(own_calls "$work/calls" "$work/stores.vx" | grep -cE '^[0-9]+ +(rename|fsync|fdatasync|sync)' || true)
[ "$own" -eq 0 ] || fail "the cart's thread renamed or synced $own times"
renames=$(grep -cE '^[0-9]+ +rename.*b\.vx' "$work/calls" || true)
[ "$renames" -ge 1 ] && [ "$renames" -le "$stores" ] || fail "$stores stores, $renames renames"
grep -qE '^[0-9]+ +(fsync|fdatasync|sync_file_range|syncfs|sync)\(' "$work/calls" || fail "no thread synced the stored file"
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
