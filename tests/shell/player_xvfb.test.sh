#!/usr/bin/env bash
# The player as a new user meets it, on a virtual X display with a temporary
# home and desktop and SDL's disk audio driver: the boot picture, the head
# cart with sound, then keys: the pause menu, options, sound off, back,
# reset cart, quit (status 0, config.txt written). Then a cart named on the
# command line stops at the prompt and X ends the player. Pictures of the
# window's 128x128 screen are compared with tests/shell/goldens/; every wait
# polls with a time-out. VEMOX_RECORD_GOLDENS=1 writes the goldens instead.
# Skipped where xvfb-run, xdotool or xwd is missing.
set -euo pipefail
build="$(cd "$1" && pwd)"
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
if [ -n "$emu" ]; then
    # Keys pressed for a few frames are missed by a player slowed down by the
    # emulator; this run needs a native build.
    echo "skipped: an interactive run under an emulator"
    exit 77
fi
here="$(cd "$(dirname "$0")" && pwd)"
if [ "${2:-}" != --inner ]; then
    for tool in xvfb-run xdotool xwd; do
        if ! command -v "$tool" > /dev/null; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    exec timeout 300 xvfb-run -a -s "-screen 0 800x600x24" bash "$0" "$build" --inner
fi

work="$(mktemp -d)"
pid=""
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2> /dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT
export HOME="$work/home"
mkdir -p "$HOME" "$work/desktop"
goldens="$here/goldens"
# Colour 7, the menus' ink.
white="$(awk '$1 == 7 { printf "%02x%02x%02x", $2, $3, $4 }' "$here/../../assets/palette.txt")"
# Leaks inside the X and audio libraries SDL loads are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
appdata="$work/appdata"

fail() {
    echo "player: $*" >&2
    tail -20 "$work/out" >&2 || true
    exit 1
}

# poll SECONDS COMMAND...: true once the command succeeds, false after the time-out.
poll() {
    local tenths=$(($1 * 10))
    shift
    for _ in $(seq "$tenths"); do
        if "$@" 2> /dev/null; then return 0; fi
        sleep 0.1
    done
    return 1
}

start() {  # start ARGS...: the player in the work folder
    : > "$work/audio.raw"
    (cd "$work" && exec $emu "$build/vemox" -home "$appdata/" -desktop "$work/desktop/" -windowed 1 "$@" > "$work/out" 2>&1) &
    pid=$!
    window=""
    # The window that stays: start-up may make and replace one first.
    find_window() {
        local first
        first="$(xdotool search --onlyvisible --pid "$pid" | tail -1)" && [ -n "$first" ] || return 1
        sleep 0.5
        window="$(xdotool search --onlyvisible --pid "$pid" | tail -1)"
        [ "$window" = "$first" ]
    }
    poll 30 find_window || fail "no window"
    xdotool windowfocus --sync "$window" || true
}

# screen NAME [X0 Y0 X1 Y1]: the window's screen as $work/NAME.png
screen() {
    xwd -id "$window" -silent > "$work/$1.xwd"
    $emu "$build/screen_picture" "$work/$1.xwd" "$work/$1.png" "${@:2}"
}
# shows NAME: the window's screen matches goldens/NAME.png; a menu's box
# only by where its white ink is, since its backdrop shows the game below.
shows() {
    xwd -id "$window" -silent > "$work/now.xwd"
    local ink=()
    case "$1" in menu | options | sound_off) ink=("$white") ;; esac
    $emu "$build/screen_picture" "$work/now.xwd" --same "$goldens/$1.png" "${ink[@]}"
}
# expect NAME [X0 Y0 X1 Y1]: waits until the screen shows the golden (or,
# recording, waits a while, for the boot until "booting cartridge.." shows)
expect() {
    if [ "${VEMOX_RECORD_GOLDENS:-}" = 1 ]; then
        case "$1" in boot) sleep 1.3 ;; prompt) sleep 3 ;; *) sleep 1 ;; esac
        screen "$@"
        mkdir -p "$goldens"
        cp "$work/$1.png" "$goldens/$1.png"
        return
    fi
    poll 15 shows "$1" || { screen "$1"; cp "$work/$1.png" "$build/player_$1.png"; fail "screen is not $1 (see $build/player_$1.png)"; }
}

key() {  # key NAME: pressed for a few frames, then let go
    xdotool keydown "$1"
    sleep 0.15
    xdotool keyup "$1"
    sleep 0.15
}

# loud FROM: the audio written since byte FROM holds a sample away from zero
loud() {
    tail -c +"$(($1 + 1))" "$work/audio.raw" | od -An -v -td2 -w2 | awk '$1 > 200 || $1 < -200 { n++ } END { exit !(n > 100) }'
}
audio_size() { stat -c %s "$work/audio.raw"; }

# ---- Boot into the head cart, with sound ----
start
expect boot
loud 0 || fail "the boot chime was silent"
booted=$(audio_size)
sleep 3
loud "$booted" || fail "the head cart was silent"

# ---- The pause menu by keys ----
key p
expect menu 23 43 104 84
key Down
key z
expect options 23 43 104 84
key x
expect sound_off 23 43 104 84
key Up
key z
expect menu 23 43 104 84
key Down
key Down
key z  # reset cart
sleep 1
key p
key Up
key z  # quit
poll 15 bash -c "! kill -0 $pid" || fail "quit did not end the player"
wait "$pid" && status=0 || status=$?
pid=""
[ "$status" = 0 ] || fail "quit ended with status $status"
config="$(find "$appdata" -name config.txt | head -1)"
[ -n "$config" ] || fail "no config.txt written"
grep -q "^sound_volume 0" "$config" || fail "config.txt does not keep the sound off"

# ---- A cart named on the command line stops at the prompt ----
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nprint("hello")\n' > "$work/game.vx"
start game.vx
expect prompt
key x
poll 15 bash -c "! kill -0 $pid" || fail "X did not end the player at the prompt"
wait "$pid" && status=0 || status=$?
pid=""
[ "$status" = 0 ] || fail "the prompt ended with status $status"
echo "ok"
