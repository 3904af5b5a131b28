#!/usr/bin/env bash
# Buttons, the clock and the run parameter as carts see them, through the
# vxrun test host: held keys from a buttons file, printh on standard output.
set -euo pipefail
build="$1"
vxrun="$build/vxrun"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
# run CART FRAMES [BUTTONS-LINES]: the cart's printh lines joined by spaces.
run() {
    printf '%b' "${3:-0 0\n}" > "$work/buttons"
    $emu "$vxrun" "$work/$1" -f "$2" --buttons "$work/buttons" | tr '\n' ' ' | sed 's/ $//'
}
expect() {  # expect ACTUAL WANTED WHAT
    if [ "$1" != "$2" ]; then
        echo "$3: got '$1', want '$2'" >&2
        exit 1
    fi
}

# Left held from frame 5: btnp on the press, after 15 updates, then every 4
# at 30 fps; after 30, then every 8 at 60 fps.
cart p30.vx 'f=0 function _update() if btnp(0) then printh(f) end f+=1 end'
cart p60.vx 'f=0 function _update60() if btnp(0) then printh(f) end f+=1 end'
expect "$(run p30.vx 32 '0 0\n5 1\n')" "5 20 24 28" "repeats at 30 fps"
expect "$(run p60.vx 60 '0 0\n5 1\n')" "5 35 43 51 59" "repeats at 60 fps"
cart off.vx 'poke(0x5f5c, 255) f=0 function _update() if btnp(0) then printh(f) end f+=1 end'
expect "$(run off.vx 60 '0 0\n5 1\n')" "5" "255 at 0x5f5c switches repeats off"

# Held as the program starts: nothing until it has been released once.
cart held.vx 'f=0 function _update() if btn(0) then printh(f) end f+=1 end'
expect "$(run held.vx 20 '0 1\n10 0\n12 1\n14 0\n')" "12 13" "a button held at start"

# Clamped button numbers, the packed form, and the held mirror at 0x5f4c
# that the next sample overwrites. (Pause stays up: it opens the menu.)
cart clamp.vx 'f=0 function _update() if f==3 then printh(tostr(btn(-1))..tostr(btn(9))..btn()) end f+=1 end'
expect "$(run clamp.vx 5 '0 0\n1 63\n')" "truefalse63" "btn(-1), btn(9), btn()"
cart mirror.vx 'f=0 function _update() if f==2 then poke(0x5f4c, 1) printh(btn(0)) elseif f==3 then printh(btn(0)) end f+=1 end'
expect "$(run mirror.vx 5)" "true false" "poke 0x5f4c"

# time() counts seconds: one more after 30 updates at 30 fps, 60 at 60.
cart t30.vx 'f=0 function _update() f+=1 if f==10 then t0=time() elseif f==40 then printh(time()-t0) end end'
cart t60.vx 'f=0 function _update60() f+=1 if f==10 then t0=time() elseif f==70 then printh(time()-t0) end end'
expect "$(run t30.vx 45)" "1" "time() at 30 fps"
expect "$(run t60.vx 75)" "1" "time() at 60 fps"
# ... and reads exactly 1 in the 30th (60th) update: the first update does not count twice.
cart a30.vx 'f=0 function _update() f+=1 if f==30 then printh(time()) end end'
cart a60.vx 'f=0 function _update60() f+=1 if f==60 then printh(time()) end end'
expect "$(run a30.vx 31)" "1" "time() in the 30th update"
expect "$(run a60.vx 61)" "1" "time() in the 60th update"

# The run parameter.
cart param.vx 'printh(stat(6)) printh(#stat(6))'
expect "$($emu "$vxrun" "$work/param.vx" --param 'level 3' | tr '\n' ' ')" "level 3 7 " "stat(6)"
expect "$($emu "$vxrun" "$work/param.vx" | tr '\n' ' ')" " 0 " "stat(6) without a parameter"
