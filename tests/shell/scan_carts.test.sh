#!/usr/bin/env bash
# Carts that spin on scans of long texts and sparse tables: reading a text of
# megabytes of blanks as a number (arithmetic, tonum), pack of a range wider
# than the array part, next over an array empty but for its last slot, and
# tables made to rehash without growing or walked while nearly empty; and on
# keys made to collide: lookups of a missing key in one long chain of numbers
# or of texts, new texts in the string table's long chain, #t's linear walk
# (reached by keys that wrap), texts of zero bytes compared piece by piece.
# Each is charged as it goes, so vxrun runs 20 frames of them and ends on
# SIGTERM.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"

# blanks(n): n KiB of blanks.
blanks='function blanks(n) local s,b="", " " for i=1,10 do b=b..b end while n>0 do if n%2==1 then s=s..b end b=b..b n=n\2 end return s end'
cart arith.vx "$blanks s=blanks(8192)..\"1\" n=0 printh('spinning') while true do n+=s-1+1 end"
cart tonum1.vx "$blanks s=blanks(1024)..\"1\" n=0 printh('spinning') while true do n+=tonum(s) end"
cart tonum8.vx "$blanks s=blanks(8192)..\"1\" n=0 printh('spinning') while true do n+=tonum(s) end"
cart pack.vx "t={} printh('spinning') while true do p=pack(unpack(t,-32000,32000)) end"
cart next.vx "t={} for i=1,32767 do t[i]=i end for i=1,32766 do t[i]=nil end printh('spinning') while true do k,v=next(t) end"
# nil under ever new keys of a table with an empty array of 32767 slots and
# field n: every key rehashes it without growing.
cart nilkeys.vx "e={} t=pack(unpack(e,1,32767)) i=0 printh('spinning') while true do i=i%30000+1 t[-i]=nil end"
# A full hash part of 16384 keys where one key goes and another comes each
# step: the table rehashes at the same size nearly every time.
cart churn.vx "t={} for i=1,16384 do t[i+0.5]=i end i=0 printh('spinning') while true do i+=1 t[i+0.5]=nil t[i+16384.5]=i end"
# Traversals of a hash part of 16384 nodes that holds one key.
cart sparse.vx "t={} for i=1,16384 do t[i+0.5]=i end for i=1,16383 do t[i+0.5]=nil end printh('spinning') while true do for k in pairs(t) do end end"
# The raw values of the numbers are multiples of 4,095: all fall in node 0
# of a table of 4,096 nodes. key(k): texts of 40 bytes that differ only in
# bytes the hash does not sample.
cart numchain.vx "t={} for k=1,4000 do t[k*0x0.0fff]=k end miss=4001*0x0.0fff c=0 printh('spinning') function _update() while true do if t[miss]==nil then c+=1 end end end"
key="rest='yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy' function key(k) return chr(97+k%26)..'x'..chr(97+k\\26%26)..'x'..chr(97+k\\676%26)..'x'..rest end"
cart strchain.vx "$key t={} for k=1,2000 do t[key(k)]=k end miss=key(3000) c=0 printh('spinning') while true do if t[miss]==nil then c+=1 end end"
cart strmake.vx "$key keep={} for k=1,2000 do keep[k]=key(k) end c=0 printh('spinning') while true do c+=1 s=key(3000+c%5000) end"
cart border.vx "t={} for i=1,16384 do t[i]=i end for i=1,5 do t['k'..i]=1 end for i=1,5 do t['k'..i]=nil end t[16385]=1 t[-32766]=1 t[-32768]=1 t[0]=1 c=0 printh('spinning') while true do c+=#t end"
cart zeros.vx "s='\\0' for i=1,22 do s=s..s end s2=sub(s,1) c=0 printh('spinning') while true do if s<=s2 then c+=1 end end"

for name in arith tonum1 tonum8 pack next nilkeys churn sparse numchain strchain strmake border zeros; do
    spins_then_ends "$name" 20 600
done
exit $((failures > 0))
