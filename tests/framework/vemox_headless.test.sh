#!/usr/bin/env bash
# The player starts, logs and ends cleanly without a window, writing its log
# and settings in the per-user data folder.
set -euo pipefail
build="$1"
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

cart="$home/ends.vx"
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nx=1\n' > "$cart"

for run in 1 2; do
    HOME="$home" timeout 60 $emu "$build/vemox" -x "$cart" > /dev/null
    data="$home/.morvanix/vemo-x"
    grep -qx "mebo_init" "$data/log.txt"
    grep -qx "  mebo_items_created: 0" "$data/log.txt"
    tail -n 1 "$data/log.txt" | grep -qx "ok"
    grep -q "^sessions $run " "$data/config.txt"
done

# A cart that plays music and draws sprites, in the TV frame, leaves no
# object behind.
music="$home/music.vx"
{
    printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n'
    printf 'music(0) spr(0,0,0) sspr(0,0,8,8,0,0,16,16) flip() printh("pattern "..stat(24))\n'
    printf '__sfx__\n000a0000%s\n' "$(printf '2425%.0s' $(seq 32))"
    printf '__music__\n00 00414243\n'
} > "$music"
played="$(HOME="$home" timeout 60 $emu "$build/vemox" -tv_frame 1 -x "$music")"
grep -qx "pattern 0" <<< "$played"
grep -qx "  mebo_items_created: 0" "$data/log.txt"

# A cart that cannot be loaded leaves its reason in the log too.
status=0
HOME="$home" timeout 60 $emu "$build/vemox" -x "$home/missing.vx" > /dev/null || status=$?
[ "$status" -eq 1 ]
grep -qx "could not load $home/missing.vx" "$data/log.txt"
grep -qx "could not open file" "$data/log.txt"

# A home folder given on the command line takes the log and settings.
HOME="$home" timeout 60 $emu "$build/vemox" -home "$home/elsewhere" -x "$cart" > /dev/null
test -s "$home/elsewhere/log.txt"
test -s "$home/elsewhere/config.txt"
echo "ok"
