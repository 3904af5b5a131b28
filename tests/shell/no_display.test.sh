#!/usr/bin/env bash
# Without a display SDL falls back to a video driver that shows nothing: the
# player says so in one line on standard error, naming -x, and ends with
# status 1 without writing config.txt. -x needs no display, and a driver the
# user chose (SDL_VIDEODRIVER) is taken as asked for.
set -euo pipefail
build="$1"
emu="${VEMOX_EMULATOR:-}"
. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"
work_folder_and_child
unset DISPLAY WAYLAND_DISPLAY SDL_VIDEODRIVER SDL_VIDEO_DRIVER
export SDL_AUDIODRIVER=dummy
# As in a login session, where SDL's probing for a display says nothing.
export XDG_RUNTIME_DIR="$work/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

fail() {
    echo "no display: $*" >&2
    cat "$work/err" >&2 2> /dev/null || true
    exit 1
}

cart="$work/ends.vx"
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nx=1\n' > "$cart"

status=0
timeout 120 $emu "$build/vemox" -home "$work/home" "$cart" > "$work/out" 2> "$work/err" || status=$?
if [ "$status" != 1 ] && ! grep -q "Current video driver: offscreen" "$work/home/log.txt"; then
    # A machine whose SDL finds a real display without X (a console's own)
    echo "skipped: SDL found a display here ($(grep "Current video driver" "$work/home/log.txt" || true))"
    exit 77
fi
[ "$status" = 1 ] || fail "exit status $status"
[ "$(wc -l < "$work/err")" = 1 ] || fail "not one line on standard error"
grep -q -- "-x" "$work/err" || fail "standard error does not name -x"
[ ! -e "$work/home/config.txt" ] || fail "config.txt written"

# The words the player leaves out are said before it looks for a display.
status=0
timeout 120 $emu "$build/vemox" -home "$work/home" --help "$cart" > /dev/null 2> "$work/err" || status=$?
[ "$status" = 1 ] || fail "--help: exit status $status"
grep -q -- "--help is not an option" "$work/err" || fail "--help is not named"
grep -q -- "-x" "$work/err" || fail "--help: standard error does not name -x"
status=0
timeout 120 $emu "$build/vemox" -home "$work/home" -export > /dev/null 2> "$work/err" || status=$?
[ "$status" = 1 ] || fail "-export: exit status $status"
grep -q "does not export" "$work/err" || fail "-export: not said"

# -x runs the cart without a display.
timeout 120 $emu "$build/vemox" -home "$work/home" -x "$cart" > /dev/null || fail "-x failed"

# A driver without a window chosen on purpose is used: the player goes on
# past the window's creation.
(SDL_VIDEODRIVER=offscreen exec $emu "$build/vemox" -home "$work/home2" "$cart" > /dev/null 2> "$work/err") &
pid=$!
poll 120 grep -q "desktop size" "$work/home2/log.txt" || fail "the chosen driver was refused"
kill -0 "$pid" || fail "the player ended with the chosen driver"
echo "ok"
