#!/usr/bin/env bash
# Carts that loop on calls whose host work the budget does not see (folders,
# the player's requests, serial parameter texts, listings, cart files by
# name): each frame still ends, so vxrun runs a few frames of each, and
# SIGTERM ends vxrun and `vemox -x` while they spin. Beside each loop, its
# ordinary form (the call once a frame) pays what it always has: stat(1),
# read to the last bit, is the same as before the host-time guard came.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"

# name | set-up | the call, once a frame | the loop | stat(1) of the ordinary form's first three frames
while IFS='|' read -r name setup call loop expected; do
    cart "$name.vx" "printh('spinning') $setup $loop"
    spins_then_ends "$name" 3 240

    cart "once_$name.vx" "$setup n=0 function _update() $call n+=1 if n<=3 then printh(tostr(stat(1),true)) end end"
    got="$(timeout 240 $emu "$build/vxrun" "$work/once_$name.vx" -f 300 2> /dev/null | tr '\n' ' ')" || true
    [ "$got" = "$expected " ] || fail "$name once a frame: stat(1) read '$got', not '$expected'"
done << 'EOF'
mkdir||mkdir('keep')|while true do mkdir('x') end|0x0000.0054 0x0000.002d 0x0000.002d
mkdir_new||mkdir('d'..n)|c=0 while true do c+=1 mkdir('d'..c) end|0x0000.0055 0x0000.002e 0x0000.002e
extcmd_label||extcmd('label')|while true do extcmd('label') end|0x0000.0057 0x0000.0031 0x0000.0030
extcmd_rec||extcmd('rec')|while true do extcmd('rec') end|0x0000.0057 0x0000.0031 0x0000.0030
extcmd_unknown||extcmd('nothing')|while true do extcmd('nothing') end|0x0000.0057 0x0000.0031 0x0000.0030
serial|s='' for i=1,100 do s..='a:1 ' end|serial(1,'a:1 b:2')|while true do serial(1,s) end|0x0000.01c0 0x0000.002e 0x0000.002d
cd|mkdir('w')|cd('w') cd('/')|while true do cd('w') cd('/') end|0x0000.0056 0x0000.002f 0x0000.002e
ls||ls()|while true do ls() end|0x0000.0053 0x0000.002d 0x0000.002c
reload|cstore(0,0,16,'f.vx')|reload(0,0,16,'f.vx')|while true do reload(0,0,16,'f.vx') end|0x0000.0274 0x0000.006b 0x0000.006a
cstore||cstore(0,0,16,'f.vx')|while true do cstore(0,0,16,'f.vx') end|0x0000.0235 0x0000.020f 0x0000.020e
save||save('s')|c=0 while true do c+=1 save('s'..c) end|0x0000.0054 0x0000.002d 0x0000.002d
EOF

# The player without a window takes SIGTERM inside such a frame too.
dir="$work/player"
mkdir -p "$dir"
ends_on_term "player mkdir" "$dir/out" "$dir/err" "$build/vemox" -x "$work/mkdir_new.vx"
exit $((failures > 0))
