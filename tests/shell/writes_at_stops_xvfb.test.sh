#!/usr/bin/env bash
# In the window too, a stop never waits on a flush: under strace, every sync
# slowed ten minutes, SIGTERM ends the player long before one would return,
# as its close does (its settings written), whether the cart runs and
# stores every frame, has stopped after storing, or the player is ending
# after Ctrl+Q (its settings written, waiting for the flushes); what the
# cart stored is in its file. Stores the budget parks mid-call leave the
# player's own files free: Ctrl+R after an edit runs the edited cart.
# Skipped without strace, xvfb-run or xdotool.
set -euo pipefail
build="$(cd "$1" && pwd)"
emu="${VEMOX_EMULATOR:-}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/virtual_display.sh"
native_runs_only
on_virtual_display "$0" "$build" "${2:-}" xdotool strace

. "$here/../support/poll.sh"
work_folder_and_child
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
failures=0
fail() {
    echo "$*" >&2
    failures=$((failures + 1))
}
cart() {  # cart NAME CODE: a text cart
    printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' "$2" > "$work/$1.vx"
}
cart runs 'function _update() poke(0, 0x5a) cstore(0, 0, 1, "s.vx") printh("spinning") end'
cart stops 'poke(0, 0x5a) cstore(0, 0, 1, "s.vx") printh("spinning")'

settings() { [ -s "$1/config.txt" ]; }
said() { grep -q spinning "$1/out"; }
window_of() { xdotool search --onlyvisible --pid "$1" > /dev/null; }

# one NAME CART: runs the cart in the window under strace, every sync slowed;
# once it reached the case's state, SIGTERM must end it within a minute.
one() {
    local name="$1" dir="$work/$1" program
    mkdir -p "$dir/home"
    HOME="$dir/home" strace -f -qq -o /dev/null -e trace=fsync,fdatasync,sync_file_range,syncfs,sync \
        -e inject=fsync,fdatasync,sync_file_range,syncfs,sync:delay_enter=600000000 \
        $emu "$build/vemox" -windowed 1 -home "$dir/home/" "$work/$2.vx" > "$dir/out" 2>&1 &
    pid=$!
    if ! poll 120 said "$dir"; then
        fail "$name: the cart did not start: $(tail -5 "$dir/out")"
        return
    fi
    program=$(pgrep -P "$pid" | head -1)
    if [ "$name" = ending ]; then
        poll 60 window_of "$program" || fail "$name: no window"
        xdotool windowfocus --sync "$(xdotool search --onlyvisible --pid "$program" | tail -1)" 2> /dev/null || true
        xdotool key ctrl+q
        poll 120 settings "$dir/home" || fail "$name: the settings were not written after Ctrl+Q"
    fi
    kill -TERM "$program"
    poll 60 exited "$program" || fail "$name: still running a minute after SIGTERM"
    settings "$dir/home" || fail "$name: no config.txt: SIGTERM did not end it as its close does"
    local file
    file=$(find "$dir/home" -path '*/cstore/s.vx' | head -1)
    [ -n "$file" ] && [ "$(grep -A 1 '^__gfx__' "$file" | tail -1 | cut -c 1-2)" = a5 ] ||
        fail "$name: what the cart stored is not in its file"
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    pid=""
}
one runs runs
one stopped stops
one ending runs

# Stores the budget parks mid-call bind only themselves: Ctrl+R after an edit
# reads the cart's file meanwhile and runs the new code.
cart paused 'printh("spinning") function _update() for i = 1, 3 do cstore(0, 0, 0x4300) end end'
mkdir -p "$work/paused/home"
$emu "$build/vemox" -windowed 1 -home "$work/paused/home/" "$work/paused.vx" > "$work/paused/out" 2>&1 &
pid=$!
if poll 120 said "$work/paused" && poll 60 window_of "$pid"; then
    cart paused 'printh("edited") function _update() for i = 1, 3 do cstore(0, 0, 0x4300) end end'
    xdotool windowfocus --sync "$(xdotool search --onlyvisible --pid "$pid" | tail -1)" 2> /dev/null || true
    xdotool key ctrl+r
    poll 120 grep -q edited "$work/paused/out" ||
        fail "paused: Ctrl+R did not run the edited cart: $(grep -a "could not" "$work/paused/home/log.txt" | head -2)"
else
    fail "paused: the cart did not start"
fi
end_child "$pid"
pid=""
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
