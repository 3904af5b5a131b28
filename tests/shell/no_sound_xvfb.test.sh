#!/usr/bin/env bash
# A sound device that cannot open never keeps the player from starting: with
# SDL_AUDIODRIVER naming a driver that fails, the windowed player opens its
# window and runs the cart without sound, and says so once on standard error
# and in log.txt. Every wait polls for the state it needs. Skipped where
# xvfb-run or xdotool is missing.
set -euo pipefail
build="$(cd "$1" && pwd)"
emu="${VEMOX_EMULATOR:-}"
. "$(cd "$(dirname "$0")/.." && pwd)/support/virtual_display.sh"
on_virtual_display "$0" "$build" "${2:-}" xdotool

. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"
work_folder_and_child
export HOME="$work/home"
mkdir -p "$HOME"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_VIDEODRIVER=x11

fail() {
    echo "no sound: $*" >&2
    cat "$work/out" "$work/err" >&2 2> /dev/null || true
    exit 1
}

printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' \
    'printh("running") sfx(0) function _update() end' > "$work/game.vx"
# A driver SDL does not know, and one that finds no device.
for driver in bogus dsp; do
    appdata="$work/appdata-$driver"
    # Emptied here, not only by the redirection in the background job, which
    # may come late on a busy machine: the wait must not find the last run's
    # "running".
    : > "$work/out"
    : > "$work/err"
    (SDL_AUDIODRIVER="$driver" exec $emu "$build/vemox" -windowed 1 -home "$appdata" "$work/game.vx" \
        > "$work/out" 2> "$work/err") &
    pid=$!
    poll 120 bash -c "grep -qx running '$work/out' || ! kill -0 $pid" || true
    grep -qx running "$work/out" || fail "$driver: the cart did not run"
    poll 60 xdotool search --onlyvisible --pid "$pid" > /dev/null || fail "$driver: no window"
    kill -0 "$pid" || fail "$driver: the player ended"
    end_child "$pid"
    pid=""
    ! grep -q "FATAL" "$work/out" || fail "$driver: a fatal error"
    [ "$(wc -l < "$work/err")" = 1 ] || fail "$driver: not one line on standard error"
    grep -q "no sound" "$work/err" || fail "$driver: standard error does not say there is no sound"
    [ "$(grep -c "no sound" "$appdata/log.txt")" = 1 ] || fail "$driver: log.txt does not say it once"
done
echo "ok"
