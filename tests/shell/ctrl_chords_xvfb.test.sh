#!/usr/bin/env bash
# Quick Ctrl chords as a script types them ("xdotool key ctrl+v": Ctrl down,
# the key down and up, Ctrl up, within a few ms) in the player's window on a
# virtual X display: each is a hotkey only. Ten Ctrl+V each paste into the
# running cart the text another program (a second player) put on the
# clipboard, and the cart never gets the key "v" (stat(31) with the devkit
# keyboard) nor its X button, only Ctrl+V's own code, once a press; Ctrl+M
# mutes, Ctrl+6 saves a screenshot, Ctrl+P shows the overlay without pausing,
# none typing its key or pressing a button; Ctrl+Q quits with status 0 and
# config.txt written, the sound kept off. Nothing waits a fixed time for the
# player: every wait polls for the state it needs with a generous time-out.
# Skipped where xvfb-run or xdotool is missing.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/virtual_display.sh"
native_runs_only
on_virtual_display "$0" "$build" "${2:-}" xdotool

. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"
work_folder_and_child
export HOME="$work/home"
mkdir -p "$HOME" "$work/desktop"
# Leaks inside the X libraries SDL loads are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
appdata="$work/appdata"

failures=0
fail() {
    echo "ctrl chords: $*" >&2
    failures=$((failures + 1))
}
# stop WHY: the chords after a lost one would wait in vain.
stop() {
    fail "$@"
    echo "the cart got: $(grep '^key' "$work/out" | tr '\n' ' ')" >&2
    exit 1
}

cart() {  # cart FILE CODE: a cart file with that code
    printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' "$2" > "$1"
}
# The other program puts a text on the clipboard and keeps it there.
cart "$work/copier.vx" 'printh("copied text", "@clip") printh("copied") function _update() end'
(cd "$work" && exec "$build/vemox" -windowed 1 -home "$work/copier/" copier.vx > "$work/copier.out" 2>&1) &
copier=$!
trap 'end_child "$copier"; if [ -n "$pid" ]; then end_child "$pid"; fi; rm -rf "$work"' EXIT
poll 120 grep -qx copied "$work/copier.out" || { fail "the other program did not start"; exit 1; }

# Every key the cart is given and every frame a button is down, on standard
# output; the pasted text whenever it changes.
cart "$work/keys.vx" 'poke(0x5f2d, 1)
seen = ""
printh("ready")
function _update()
  while stat(30) do printh("key "..ord(stat(31))) end
  if btn(5) or btn(4) then printh("button") end
  if stat(4) != seen then seen = stat(4) printh("pasted "..seen) end
end'
(cd "$work" && exec "$build/vemox" -windowed 1 -home "$appdata/" -desktop "$work/desktop/" keys.vx \
    > "$work/out" 2> "$work/err") &
pid=$!
poll 120 grep -qx ready "$work/out" || { cat "$work/err" >&2; fail "the cart did not start"; exit 1; }
window=""
find_window() {
    window="$(xdotool search --onlyvisible --pid "$pid" | tail -1)"
    [ -n "$window" ]
}
poll 60 find_window || { fail "no window"; exit 1; }

# chord KEY: Ctrl+KEY typed as a script types it. Each chord waits for what
# the last one did, then a typist's pause: a Ctrl letter within 40 ms of the
# last character the player took is dropped, whatever the machine's load.
chord() {
    xdotool windowfocus --sync "$window" 2> /dev/null || true
    sleep 0.05
    xdotool key "ctrl+$1"
}
said() { grep -qx "$1" "$work/out"; }
code() { printf '%d' "'$1"; }
ctrl_v="key $(($(code v) + 95))"  # a Ctrl letter's own code
pastes() { [ "$(grep -cx "$ctrl_v" "$work/out")" = "$1" ]; }

for n in 1 2 3 4 5 6 7 8 9 10; do
    chord v
    poll 60 pastes "$n" || stop "Ctrl+V number $n was not taken as one"
done
said "pasted copied text" || fail "Ctrl+V pasted no text"
chord m
poll 60 said "key $(($(code m) + 95))" || stop "Ctrl+M was not taken"
chord 6
poll 60 bash -c "ls '$work/desktop/'*.png" > /dev/null 2>&1 || stop "Ctrl+6 saved no screenshot"
chord p
poll 60 said "key $(($(code p) + 95))" || stop "Ctrl+P was not taken"
# The cart still runs (a pause would stop its updates): one more paste.
chord v
poll 60 pastes 11 || stop "Ctrl+V after Ctrl+P was not taken: the cart paused"

# What the cart was given: never a letter, a digit or a button.
for c in v m p 6; do
    ! said "key $(code "$c")" || fail "the cart got the key \"$c\""
done
! said button || fail "a chord pressed a button"

chord q
poll 60 bash -c "! kill -0 $pid" || fail "Ctrl+Q did not end the player"
status=0
wait "$pid" || status=$?
pid=""
[ "$status" = 0 ] || fail "Ctrl+Q ended the player with status $status"
grep -q '^sound_volume 0' "$appdata/config.txt" 2> /dev/null || fail "Ctrl+M did not mute (config.txt)"
if [ "$failures" -gt 0 ]; then
    tail -20 "$work/err" >&2
    exit 1
fi
echo ok
