#!/usr/bin/env bash
# A cart file with two links is written in place by cstore while a copy of
# its new contents is kept in the home folder; the player is killed as it
# starts writing the file itself. The next start finishes the write from the
# copy, unless the user wrote the file meanwhile: then their text stays,
# in both names, and log.txt names the file. No copy is left either way.
# Kills are injected by strace; skipped without it.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
desk="$work/desk" home="$work/player"
file="$home/cstore/x.vx"
mkdir -p "$desk" "$home/cstore"
player() { "$build/vemox" -home "$home" -desktop "$desk" -x "$@" > /dev/null 2>&1; }
cart empty.vx 'x=1'
cart made.vx 'cstore(0, 0, 0x4300, "x.vx")'
cart store.vx 'poke(0, 0x5a) cstore(0, 0, 1, "x.vx")'

player "$work/made.vx"
ln "$file" "$home/cstore/y.vx"
cp "$file" "$work/old"
player "$work/store.vx"
cp "$file" "$work/new"
cmp -s "$work/old" "$work/new" && fail "the store changed nothing"

for edit in none user; do
    cat "$work/old" > "$file"
    # The copy's head, then its contents, then the file itself.
    strace -f -qq -e trace=pwrite64 -e inject=pwrite64:signal=KILL:when=3 -o /dev/null \
        "$build/vemox" -home "$home" -desktop "$desk" -x "$work/store.vx" > /dev/null 2>&1 || true
    ls "$home"/unfinished-* > /dev/null 2>&1 || fail "$edit: the kill left no copy"
    want="$work/new"
    if [ "$edit" = user ]; then
        printf 'my own text\n' > "$file"
        want="$work/mine"
        cp "$file" "$want"
    fi
    player "$work/empty.vx"
    cmp -s "$file" "$want" || fail "$edit: the file holds $(head -c 40 "$file" | tr '\n' ' ')"
    cmp -s "$home/cstore/y.vx" "$want" || fail "$edit: its other name differs"
    ! ls "$home"/unfinished-* > /dev/null 2>&1 || fail "$edit: a copy is left"
    logged=$(grep -c "write of .*/cstore/x.vx cut short" "$home/log.txt" || true)
    [ "$logged" -eq "$([ "$edit" = user ] && echo 1 || echo 0)" ] || fail "$edit: log.txt names the file $logged times"
done
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
