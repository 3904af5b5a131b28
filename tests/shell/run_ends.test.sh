#!/usr/bin/env bash
# What the end of a run leaves:
# - a line of 16 MiB to standard output, written over many frames and cut by
#   the end (vxrun's last frame, SIGTERM to vxrun and "vemox -x"), ends with
#   its line feed and none of its rest;
# - a log line written over, whose call waits for the price of its write as
#   vxrun's last frame ends, is written then; a file-size limit failing that
#   write fails the run as the same failure in a frame does: status 1 and
#   the same report on standard error.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"

# ends_its_line NAME FILE: FILE ends with a line feed after a cut long line.
ends_its_line() {
    local last
    last=$(tail -n 1 "$2")
    [ "$(tail -c 1 "$2" | od -An -c | tr -d ' ')" = '\n' ] || fail "$1: the output ends with no line feed"
    [ "${#last}" -lt $((16 << 20)) ] || fail "$1: the cut line was finished"
    [ -z "$(tr -d 'abcdefgh' <<< "$last")" ] || fail "$1: the last line is not the long line's start"
}

cart long.vx "printh('spinning') s='abcdefgh' for i=1,21 do s..=s end function _update() printh(s) end"
status=0
$emu "$build/vxrun" "$work/long.vx" -f 10 > "$work/frames.out" 2> "$work/frames.err" || status=$?
[ "$status" -eq 0 ] || fail "vxrun -f 10: status $status: $(head -c 300 "$work/frames.err")"
[ "$(wc -l < "$work/frames.out")" -eq 2 ] || fail "vxrun -f 10: $(wc -l < "$work/frames.out") lines, not 2"
ends_its_line "vxrun -f 10" "$work/frames.out"

# SIGTERM sent as the cart's thread enters its 30th write, well inside the
# first long line (a thousand writes of 16 KiB): sent from outside, a signal
# could land between two lines, whatever the wait before it.
cut_by_term() {
    local name="$1" out="$work/$1.out" status=0
    shift
    strace -f -qq -o /dev/null -e trace=write -e inject=write:signal=TERM:when=30 $emu "$@" \
        > "$out" 2> "$work/$name.err" || status=$?
    grep -q abcdefgh "$out" || fail "$name: the long line never started (status $status): $(head -c 300 "$work/$name.err")"
    ends_its_line "$name" "$out"
}
cut_by_term vxrun-term "$build/vxrun" "$work/long.vx" -f 10000000
cut_by_term x-term "$build/vemox" -x "$work/long.vx" -home "$work/x-home/"

# A line of 16 MiB less its line feed: made by frame 17, its write's price
# paid from then to frame 21; 'written' follows it in frame 22.
cart owed.vx "s='x' for i=1,24 do s..=s end s=sub(s,2) printh('made') printh(s,'log',true,true) printh('written')"
# owed NAME FRAMES LIMIT: vxrun runs FRAMES frames, its files limited to
# LIMIT KiB ("unlimited"), SIGXFSZ ignored; its outputs in $work/NAME.*.
owed() {
    local status=0
    mkdir -p "$work/$1.desk"
    (trap '' XFSZ && ulimit -f "$3" && exec $emu "$build/vxrun" "$work/owed.vx" -f "$2" --desktop "$work/$1.desk/") \
        > "$work/$1.out" 2> "$work/$1.err" || status=$?
    echo "$status" > "$work/$1.status"
}
# Unlimited, the end finds the call waiting to write: the end writes it.
owed waiting 19 unlimited
if [ "$(cat "$work/waiting.status")" != 0 ] || grep -q written "$work/waiting.out" ||
    [ "$(stat -c %s "$work/waiting.desk/log.vxl" 2> /dev/null)" != $((16 << 20)) ]; then
    fail "owed: at frame 19 the call does not wait to write (status $(cat "$work/waiting.status")," \
        "$(tr '\n' ' ' < "$work/waiting.out"), $(ls "$work/waiting.desk"))"
fi
owed at-end 19 1024
owed in-frame 40 1024
for run in at-end in-frame; do
    [ "$(cat "$work/$run.status")" = 1 ] || fail "owed $run: status $(cat "$work/$run.status")"
    grep -q '^printh: log file too big to write$' "$work/$run.err" || fail "owed $run: $(cat "$work/$run.err")"
done
cmp -s "$work/at-end.err" "$work/in-frame.err" ||
    fail "owed: the failure at the end is told otherwise: $(cat "$work/at-end.err") / $(cat "$work/in-frame.err")"
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
