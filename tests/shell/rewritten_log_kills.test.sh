#!/usr/bin/env bash
# A file written whole (a print log rewritten, a cart file stored with
# cstore) is never read mixed, whenever the player is killed. With one link
# it is made beside and renamed; with several it is written in place while
# a whole copy of the new contents waits in the home folder, and the next
# player to start (or to read the file) finishes the write from it. The
# player is killed as each call of the write starts, in turn, then another
# run reads the file: it holds the old contents or the new ones whole, no
# copy is left, and a file of the user's that holds the name a copy would
# take is left as it was (a kill between naming the new file and renaming
# it leaves that file beside it, whole). Kills are injected by strace;
# skipped without it.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
desk="$work/desk" home="$work/player"
cstore="$home/cstore"
mkdir -p "$desk" "$work/tmp" "$cstore"
# The player with the home that keeps its files from run to run.
player() { "$build/vemox" -home "$home" -desktop "$desk" -x "$@"; }
changes='write,pwrite64,pwritev,pwritev2,ftruncate,fallocate,openat,linkat,renameat,renameat2,unlinkat'
cart empty.vx 'x=1'

# The log: a long old one rewritten with a shorter new text.
cart log.vx 'printh("go") t="new line of text 12345678\n" for i=1,14 do t=t..t end printh(t,"plog",true,true) printh("done")'
awk 'BEGIN { for (i = 0; i < 65536; i++) print "old line of text 12345678" }' > "$work/log.old"
# The cart file of random bytes rewritten with zeros, as the reproducer had it.
cart store.vx 'printh("go") memset(0, 0, 0x4300) cstore(0, 0, 0x4300, "k.vx") printh("done")'
cart reload.vx 'reload(0, 0, 0x4300, "k.vx") s=0 for a=0,0x42ff do s=s+peek(a)*(a%251+1) end printh("sum "..s)'

# put KIND LINKS: the old file in place, with LINKS names and a file of the
# user's where the copy's first name would be.
put() {
    rm -rf "${desk:?}"/* "$cstore"/* "$home"/unfinished 2> /dev/null || true
    if [ "$1" = log ]; then file="$desk/plog.vxl"; cp "$work/log.old" "$file"
    else file="$cstore/k.vx"; cp "$work/k.old" "$file"; fi
    echo "the user's own" > "$file.new"
    [ "$2" -eq 1 ] || ln "$file" "$file.other"
}
# write KIND STRACE-OPTIONS...: the writer cart, traced.
write() {
    local kind="$1"
    shift
    (TMPDIR="$work/tmp" strace -f -qq "$@" "$build/vemox" -home "$home" -desktop "$desk" -x "$work/$kind.vx" \
        > "$work/out" 2> /dev/null || true) 2> /dev/null
}
# contents KIND: what a later run reads of the file.
contents() {
    if [ "$1" = log ]; then
        player "$work/empty.vx" > /dev/null 2>&1
        cat "$file"
    else
        player "$work/reload.vx" 2>&1 | grep sum || true
    fi
}

# The old cart file: random bytes in every section a cart holds.
cart random.vx 'for a=0,0x42ff do poke(a, flr(rnd(256))) end cstore(0, 0, 0x4300, "k.vx")'
player "$work/random.vx" > /dev/null 2>&1
cp "$cstore/k.vx" "$work/k.old"

for kind in log store; do
    for links in 1 2; do
        put "$kind" "$links"
        old=$(contents "$kind")
        write "$kind" -e trace="$changes" -o "$work/calls"
        new=$(contents "$kind")
        [ "$old" != "$new" ] || fail "$kind, links $links: unkilled, the write changed nothing"
        # The calls of the write: those of the cart's thread between its two lines.
        tid=$(grep -m 1 'write(1, "go' "$work/calls" | cut -d' ' -f1)
        awk -v tid="$tid" '$1 == tid && /write\(1, "go/ { on = 1; next }
            $1 == tid && /write\(1, "done/ { on = 0 }
            { if ($1 == tid) n[$2 ~ /^[a-z0-9_]+\(/ ? substr($2, 1, index($2, "(") - 1) : ""]++ }
            on && $1 == tid { call = substr($2, 1, index($2, "(") - 1); print call, n[call] }' "$work/calls" > "$work/steps"
        [ -s "$work/steps" ] || fail "$kind, links $links: no call of the write was seen"
        while read -r call when; do
            put "$kind" "$links"
            write "$kind" -e trace="$call" -e inject="$call:signal=KILL:when=$when" -o /dev/null
            got=$(contents "$kind")
            where="$kind, links $links, killed at $call $when"
            [ "$got" = "$old" ] || [ "$got" = "$new" ] || fail "$where: read neither the old contents nor the new"
            [ "$(cat "$file.new")" = "the user's own" ] || fail "$where: the user's file beside it changed"
            # Named just before it takes the file's name, the new file is
            # left beside it by a kill between the two calls alone.
            leftovers=$(find "$home" "$(dirname "$file")" "$work/tmp" -name 'unfinished-*' -o -name '*.new.*' |
                grep -v "^$file.new.1\$" | head -n 3 || true)
            [ -z "$leftovers" ] || fail "$where: left $leftovers"
            if [ -e "$file.new.1" ] && [ "$call $links" != "renameat 1" ]; then fail "$where: left $file.new.1"; fi
            if [ "$links" -gt 1 ]; then
                [ "$(stat -c %i "$file")" = "$(stat -c %i "$file.other")" ] || fail "$where: the links were split"
            fi
        done < "$work/steps"
    done
done
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
