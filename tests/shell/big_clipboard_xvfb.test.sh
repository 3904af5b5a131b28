#!/usr/bin/env bash
# A cart puts 16 MiB of text on the clipboard of a real window on a virtual
# X display, and 24 MiB of two-character glyphs, past the longest request the
# X server takes: the player goes on, another program reads back the text cut
# in whole glyphs to what the server takes (log.txt says so, once), a request
# for it into a window that is gone ends nothing, and SIGTERM ends the player
# with status 0 and config.txt written. Nothing waits a fixed time for the
# player: every wait polls for the state it needs with a generous time-out.
# Skipped where xvfb-run is missing or the X tool was not built.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/virtual_display.sh"
native_runs_only
if [ ! -x "$build/x_clipboard" ]; then
    echo "skipped: x_clipboard was not built (no X library)"
    exit 77
fi
on_virtual_display "$0" "$build" "${2:-}" python3

. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"
work_folder_and_child
export HOME="$work/home"
mkdir -p "$HOME"
# Leaks inside the X libraries SDL loads are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

# The text a property request can hold: the server's longest request less
# the request's own 24 bytes and the 4 of its long length.
room=$(($("$build/x_clipboard" limit) - 28))

failures=0
fail() {
    echo "big clipboard: $*" >&2
    failures=$((failures + 1))
}

said() { grep -qx "$1" "$work/out"; }
# going SECONDS COMMAND...: poll while the player runs; false once it ended.
going() {
    local end=$((SECONDS + $1))
    shift
    while kill -0 "$pid" 2> /dev/null; do
        if "$@" 2> /dev/null; then return 0; fi
        [ "$SECONDS" -lt "$end" ] || return 1
        sleep 0.1
    done
    return 1
}
last_frame() { grep '^frame ' "$work/out" | tail -1 | cut -d' ' -f2; }
frame_after() { [ "$(last_frame)" -gt "$1" ]; }

# run NAME SETUP: a cart that makes s with SETUP, copies it and then counts
# frames; the text read back must be the one check.py expects for NAME.
run() {
    local name="$1" appdata="$work/appdata_$1"
    printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' \
        "$2 printh(s,\"@clip\") s=nil printh(\"copied\")
n=0 function _update() n+=1 if n%10==0 then printh(\"frame \"..n) end end" > "$work/$name.vx"
    : > "$work/out"
    (cd "$work" && exec "$build/vemox" -windowed 1 -home "$appdata/" "$name.vx" > "$work/out" 2> "$work/err") &
    pid=$!
    if ! going 180 said copied || ! going 120 frame_after 0; then
        fail "$name: the player did not go on after the copy"
        tail -5 "$work/err" >&2
        end_child "$pid"
        pid=""
        return
    fi
    if "$build/x_clipboard" read "$work/clip"; then
        python3 - "$work/clip" "$name" "$room" << 'EOF' || fail "$name: the clipboard holds another text"
import sys
path, name, room = sys.argv[1], sys.argv[2], int(sys.argv[3])
got = open(path, 'rb').read()
# What the cart copied, and the bytes of one of its glyphs after "abcd".
if name == 'ascii':
    full, start, glyph = b'abcdefgh' * 2**21, 0, 1
else:
    full, start, glyph = b'abcd' + '\u2b07\ufe0f'.encode() * 2**22, 4, 6
# printh takes 16 MiB at most; the display what fits one request; both in
# whole glyphs.
most = min(16 << 20, room)
want = start + (most - start) // glyph * glyph
if got != full[:want]:
    sys.exit('%s: %d bytes read back, %d expected' % (name, len(got), want))
EOF
    else
        fail "$name: the clipboard could not be read back"
    fi
    # A program asks for the text and is gone before the answer.
    local seen
    seen="$(last_frame)"
    "$build/x_clipboard" stray || fail "$name: no owner to ask"
    going 120 frame_after "$((seen + 10))" || fail "$name: the player stopped after a stray request"
    kill -TERM "$pid" 2> /dev/null || true
    local status=0
    poll 120 bash -c "! kill -0 $pid" || fail "$name: SIGTERM did not end the player"
    wait "$pid" || status=$?
    pid=""
    [ "$status" = 0 ] || { fail "$name: ended with status $status"; tail -5 "$work/err" >&2; }
    [ -s "$appdata/config.txt" ] || fail "$name: no config.txt"
    [ "$(grep -c 'clipboard: .* cut to' "$appdata/log.txt" 2> /dev/null)" = 1 ] ||
        fail "$name: log.txt does not say once that the text was cut"
}

run ascii 's="abcdefgh" for i=1,21 do s=s..s end'
run glyphs 's=chr(131) for i=1,22 do s=s..s end s="abcd"..s'

if [ "$failures" -gt 0 ]; then
    exit 1
fi
echo ok
