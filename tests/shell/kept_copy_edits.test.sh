#!/usr/bin/env bash
# A cart file with two links is written in place by cstore while a copy of
# its new contents is kept in the home's folder of kept copies; the player
# is killed as it starts writing the file itself. The next start finishes
# the write from the copy, unless the file or the copy changed meanwhile:
# the user's text stays, in both names, whether they wrote the file anew or
# changed two digits in the block the write changes; a copy with one byte
# changed writes nothing. Then the copy is set aside and log.txt names it.
# Kills are injected by strace; skipped without it.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
desk="$work/desk" home="$work/player"
file="$home/cstore/x.vx" kept="$home/unfinished"
mkdir -p "$desk" "$home/cstore"
player() { "$build/vemox" -home "$home" -desktop "$desk" -x "$@" > /dev/null 2>&1; }
cart empty.vx 'x=1'
cart made.vx 'for a=0,63 do poke(a,0x11) end cstore(0,0,64,"x.vx")'
cart store.vx 'poke(0,0x5a) cstore(0,0,1,"x.vx")'

player "$work/made.vx"
ln "$file" "$home/cstore/y.vx"
cp "$file" "$work/old"
player "$work/store.vx"
cp "$file" "$work/new"
cmp -s "$work/old" "$work/new" && fail "the store changed nothing"

for edit in none user digits copy; do
    cat "$work/old" > "$file"
    rm -f "$kept"/set-aside-*
    # The copy's head, the old bytes it replaces, its new contents and its
    # check, then the file itself.
    strace -f -qq -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=5 -o /dev/null \
        "$build/vemox" -home "$home" -desktop "$desk" -x "$work/store.vx" > /dev/null 2>&1 || true
    copy=$(ls "$kept"/unfinished-* 2> /dev/null | head -n 1 || true)
    [ -n "$copy" ] || fail "$edit: the kill left no copy"
    want="$work/new" why="x.vx cut short by a kill is not finished"
    case "$edit" in
    user) printf 'my own text\n' > "$file" ;;
    digits)
        # Two digits of the first row of pictures, written over in place.
        at=$(grep -b -o '__gfx__' "$file" | head -n 1 | cut -d: -f1)
        printf 'ff' | dd of="$file" bs=1 seek=$((at + 8)) conv=notrunc status=none
        ;;
    copy)
        printf '#' | dd of="$copy" bs=1 seek=$(($(stat -c %s "$copy") - 3)) conv=notrunc status=none
        why="fails its check"
        ;;
    esac
    [ "$edit" = none ] || cp "$file" "$work/mine"
    [ "$edit" = none ] || want="$work/mine"
    player "$work/empty.vx"
    cmp -s "$file" "$want" || fail "$edit: the file holds $(head -c 40 "$file" | tr '\n' ' ')"
    cmp -s "$home/cstore/y.vx" "$want" || fail "$edit: its other name differs"
    ! ls "$kept"/unfinished-* > /dev/null 2>&1 || fail "$edit: a copy is left to be finished"
    aside=$(find "$kept" -name 'set-aside-*' | wc -l)
    [ "$aside" -eq "$([ "$edit" = none ] && echo 0 || echo 1)" ] || fail "$edit: $aside copies set aside"
    logged=$(grep -c "$why" "$home/log.txt" || true)
    [ "$logged" -eq "$([ "$edit" = none ] && echo 0 || echo 1)" ] || fail "$edit: log.txt says it $logged times"
done
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
