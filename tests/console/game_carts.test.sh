#!/usr/bin/env bash
# Carts written the way cart authors write them (a platformer, a shooter with
# many objects and coroutines, a menu screen, sound and music, memory tricks,
# a 60 fps cart) run a few hundred frames through the vxrun test host: each
# must run clean (no error, nothing on standard error, where the sanitizers
# report), and its last screen must match the picture kept beside it.
set -euo pipefail
build="$1"
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
vxrun="$build/vxrun"
carts="$(dirname "$0")/carts"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export HOME="$work/home"
mkdir -p "$HOME"
failed=0

# play NAME FRAMES BUTTON-LINES: runs the cart, leaving NAME.out/.err/.png/.wav.
play() {
    printf '%b' "$3" > "$work/$1.buttons"
    if ! $emu "$vxrun" "$carts/$1.vx" -f "$2" --buttons "$work/$1.buttons" \
            --png "$work/$1.png" --wav "$work/$1.wav" > "$work/$1.out" 2> "$work/$1.err"; then
        echo "$1: vxrun failed" >&2
        failed=1
    fi
    if [ -s "$work/$1.err" ]; then
        echo "$1: wrote to standard error:" >&2
        head -n 20 "$work/$1.err" >&2
        failed=1
    fi
}
same_picture() {  # same_picture NAME
    if ! cmp -s "$work/$1.png" "$carts/$1.png"; then
        echo "$1: screen differs from $carts/$1.png (new one kept as $1.png in ${KEEP:-a removed folder})" >&2
        [ -n "${KEEP:-}" ] && cp "$work/$1.png" "$KEEP/"
        failed=1
    fi
}
expect_out() {  # expect_out NAME WANTED: the cart's printh lines joined by spaces
    local got
    got="$(tr '\n' ' ' < "$work/$1.out" | sed 's/ $//')"
    if [ "$got" != "$2" ]; then
        echo "$1: printed '$got', want '$2'" >&2
        failed=1
    fi
}

# Runs right, jumps over gaps and onto platforms, collects coins, then walks
# back left into the spikes once.
play platformer 300 '0 0\n5 2\n20 18\n22 2\n45 18\n47 2\n70 18\n72 2\n90 18\n92 2\n120 0\n130 1\n140 17\n142 1\n160 0\n'
same_picture platformer

play shooter 400 '0 0\n10 2\n40 1\n90 2\n'
same_picture shooter

# Moves the menu selection down four times: the menu scrolls under its clip.
play ui 50 '0 0\n10 8\n12 0\n20 8\n22 0\n30 8\n32 0\n40 8\n42 0\n'
same_picture ui

play memory 30 '0 0\n'
same_picture memory

# Channels 0-3 (stat 16-19), the pattern (24) and its tick (26) through a
# fade-in, effects on chosen channels, a loop release, stops and a fade-out.
play sound 300 '0 0\n'
expect_out sound "30 2 3 4 -1 0 116 0 60 2 3 5 -1 0 236 0 90 2 3 5 -1 1 37 0 120 2 3 5 -1 1 157 0 150 2 3 -1 -1 1 278 0 180 6 3 4 -1 2 78 0 210 6 3 4 -1 2 199 0 240 -1 -1 -1 -1 -1 -1 0 270 2 3 -1 -1 1 40 0 300 2 3 -1 -1 1 160 0"
# The music is heard: no stretch of a second is silent until it fades out.
if command -v python3 > /dev/null; then
    python3 - "$work/sound.wav" <<'PY' || failed=1
import struct, sys, wave
w = wave.open(sys.argv[1])
n = w.getnframes()
d = struct.unpack('<%dh' % n, w.readframes(n))
second = w.getframerate()
quiet = [i // second for i in range(0, 6 * second, second) if max(abs(x) for x in d[i:i + second]) < 1000]
if quiet:
    sys.exit('sound: silent seconds %s' % quiet)
PY
fi

# At 60 fps: stat(7) and stat(8) are 60, time() counts 60 a second, and the
# cart stays within its budget.
play fast 300 '0 0\n'
expect_out fast "60 60 60 60 ok 120 60 60 120 ok 180 60 60 180 ok 240 60 60 240 ok 300 60 60 300 ok"

exit $failed
