#!/usr/bin/env bash
# Carts that loop reload and cstore on cart files, text and picture, with
# lengths of one byte and of none: each access pays for its file work as
# host work, so vxrun runs 90 frames of them and ends on SIGTERM
# while they spin. A player ended by SIGTERM right after a cstore loop leaves
# the file holding the last bytes stored.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"

setup='for i=0,0x42ff do poke(i,i*7) end cstore(0,0,0x4300,"d.vx") cstore(0,0,0x4300,"d.vx.png") printh("spinning")'
cart reload_text.vx "$setup while true do reload(0,0,1,'d.vx') end"
cart reload_text_none.vx "$setup while true do reload(0,0,-1,'d.vx') end"
cart reload_png.vx "$setup while true do reload(0,0,-1,'d.vx.png') end"
cart cstore_text.vx "$setup i=0 while true do i+=1 poke(0,i) cstore(0,0,1,'out.vx') end"
cart cstore_png.vx "$setup i=0 while true do i+=1 poke(0,i) cstore(0,0,-1,'out.vx.png') end"

for name in reload_text reload_text_none reload_png cstore_text cstore_png; do
    spins_then_ends "$name" 90 240
done

# The player keeps its home, so a second run reads back what the first
# stored before it was ended.
for form in vx vx.png; do
    cart "store_$form.vx" "for i=1,10 do poke(0,i) cstore(0,0,1,'last.$form') end printh('spinning') while true do end"
    cart "check_$form.vx" "printh('read '..reload(0,0,1,'last.$form')..' '..peek(0))"
    dir="$work/store_$form"
    mkdir -p "$dir"
    ends_on_term "store $form" "$dir/out" "$dir/err" "$build/vemox" -x "$work/store_$form.vx"
    timeout 120 $emu "$build/vemox" -x "$work/check_$form.vx" > "$dir/check" 2> "$dir/check_err" || true
    grep -q '^read 1 10$' "$dir/check" || fail "store $form: read back '$(cat "$dir/check")', not 'read 1 10'"
done
exit $((failures > 0))
