#!/usr/bin/env bash
# A cstore never waits on the disk in the cart's frame: the thread that
# replaces the file makes no sync, another thread makes it; and a reload
# right after the store reads the new bytes. Skipped without strace.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
cart stores.vx 'f=0
function _update60()
 f+=1 poke(0,f%256) cstore(0,0,16,"b.vx") reload(0x100,0,16,"b.vx")
 if peek(0x100)!=f%256 then printh("stale "..f) end
 printh("stored "..f)
end'

strace -f -qq -e trace=fsync,fdatasync,sync_file_range,syncfs,sync,rename,renameat,renameat2 -o "$work/calls" \
    "$build/vxrun" "$work/stores.vx" -f 200 > "$work/out"
grep -q stale "$work/out" && fail "a reload read old bytes: $(grep -m 3 stale "$work/out" | tr '\n' ' ')"
stores=$(grep -c stored "$work/out" || true)
[ "$stores" -ge 3 ] || fail "the cart stored $stores times"

# The thread that stores renames the file over the old one, once a store.
writer=$(grep -m 1 -E '^[0-9]+ +rename' "$work/calls" | awk '{print $1}')
[ -n "$writer" ] || fail "no store renamed a file"
renames=$(grep -cE "^$writer +rename" "$work/calls" || true)
[ "$renames" -eq "$stores" ] || fail "$stores stores, $renames renames"
syncs=$(grep -E '^[0-9]+ +(fsync|fdatasync|sync_file_range|syncfs|sync)\(' "$work/calls" || true)
in_frame=$(grep -cE "^$writer " <<< "$syncs" || true)
[ "$in_frame" -eq 0 ] || fail "the storing thread synced $in_frame times"
[ -n "$syncs" ] || fail "no thread synced the stored file"
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
