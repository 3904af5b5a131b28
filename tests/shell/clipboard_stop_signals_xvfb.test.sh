#!/usr/bin/env bash
# TERM, INT and HUP end the player on a virtual X display as its window's
# close does (status 0, config.txt written, the shutdown lines in log.txt)
# also when they come at once after another program read the text the cart
# copied to the clipboard: the player has just answered the request. Each
# signal many times over, as where it lands is left to chance. Every wait
# polls for the state it needs. Skipped where xvfb-run is missing or the X
# tool was not built.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/virtual_display.sh"
native_runs_only
if [ ! -x "$build/x_clipboard" ]; then
    echo "skipped: x_clipboard was not built (no X library)"
    exit 77
fi
on_virtual_display "$0" "$build" "${2:-}"

. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"
work_folder_and_child
export HOME="$work/home"
mkdir -p "$HOME"
# Leaks inside the X libraries SDL loads are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

# Rounds of the three signals: a start of the sanitized build takes seconds.
ROUNDS=5

failures=0
fail() {
    echo "clipboard stop signals: $*" >&2
    failures=$((failures + 1))
}

printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' \
    'printh("hello clipboard","@clip") printh("copied") function _update() printh("frame") end' > "$work/copies.vx"

for round in $(seq "$ROUNDS"); do
    for signal in TERM INT HUP; do
        what="$signal, round $round"
        appdata="$work/appdata-$signal-$round"
        : > "$work/out"
        : > "$work/err"
        # As from a terminal: a background job of a script ignores SIGINT.
        (cd "$work" && exec env --default-signal=INT,HUP "$build/vemox" -windowed 1 -home "$appdata/" copies.vx \
            > "$work/out" 2> "$work/err") &
        pid=$!
        if ! poll 120 grep -qx frame "$work/out"; then
            fail "$what: the cart did not run: $(cat "$work/err")"
            end_child "$pid"
            pid=""
            continue
        fi
        read=0
        "$build/x_clipboard" read "$work/clip" || read=$?
        kill "-$signal" "$pid"
        [ "$read" = 0 ] && [ "$(cat "$work/clip")" = "hello clipboard" ] ||
            fail "$what: the clipboard was not read back (status $read)"
        ends_as_closed "$what" "$pid" "$appdata" "still running"
        pid=""
        rm -rf "$appdata"
    done
done

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo ok
