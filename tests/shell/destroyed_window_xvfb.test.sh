#!/usr/bin/env bash
# Another program destroys the player's window on a virtual X display (as
# some desktops' close does; xdotool windowclose): the player ends as its
# close does, with status 0, config.txt written and the shutdown lines in
# log.txt; the errors the display answers the requests on the window that is
# gone end nothing (the X library's own handler would end the player with
# status 1 and an "X Error" on standard error). In a window, in fullscreen,
# and after the cart copied to the clipboard. Every wait polls for the state
# it needs. Skipped where xvfb-run or xdotool is missing.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/virtual_display.sh"
native_runs_only
on_virtual_display "$0" "$build" "${2:-}" xdotool

. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"
work_folder_and_child
export HOME="$work/home"
mkdir -p "$HOME"
# Leaks inside the X libraries SDL loads are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

failures=0
fail() {
    echo "destroyed window: $*" >&2
    failures=$((failures + 1))
}

cart() { printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' "$1"; }
cart 'printh("ran") n=0 function _update() n+=1 if n%10==0 then printh("frame "..n) end end' > "$work/plain.vx"
cart 'printh("hello clipboard","@clip") printh("ran")
n=0 function _update() n+=1 if n%10==0 then printh("frame "..n) end end' > "$work/copies.vx"

last_frame() { grep '^frame ' "$work/out" | tail -1 | cut -d' ' -f2; }
frames_after() { [ "$(last_frame)" -gt "$1" ]; }
# The window that stays: start-up may make and replace one first.
window=""
find_window() {
    local first
    first="$(xdotool search --onlyvisible --pid "$pid" | tail -1)" && [ -n "$first" ] || return 1
    local seen
    seen="$(last_frame)"
    poll 60 frames_after "$seen" || return 1
    window="$(xdotool search --onlyvisible --pid "$pid" | tail -1)"
    [ "$window" = "$first" ]
}

# name | options | cart
cases=(
    "windowed|-windowed 1|plain.vx"
    "fullscreen||plain.vx"
    "after a copy|-windowed 1|copies.vx"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name options game <<< "$c"
    appdata="$work/appdata-${name// /_}"
    : > "$work/out"
    : > "$work/err"
    # shellcheck disable=SC2086
    (cd "$work" && exec "$build/vemox" $options -home "$appdata/" "$game" > "$work/out" 2> "$work/err") &
    pid=$!
    if ! poll 120 grep -qx "frame 10" "$work/out" || ! poll 60 find_window; then
        fail "$name: the cart did not run in a window: $(cat "$work/err")"
        end_child "$pid"
        pid=""
        continue
    fi
    xdotool windowclose "$window" || fail "$name: xdotool could not destroy the window"
    ends_as_closed "$name" "$pid" "$appdata" "the player went on without its window"
    pid=""
    ! grep -q "X Error" "$work/err" || fail "$name: standard error says: $(head -3 "$work/err")"
    grep -qx "window destroyed" "$appdata/log.txt" || fail "$name: log.txt does not say the window was destroyed"
done

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo ok
