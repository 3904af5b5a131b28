#!/usr/bin/env bash
# A print log rewritten (printh(text, file, true)) is never left holding old
# and new lines, whenever the player is killed. With one link it is written
# beside and renamed: no call writes the log itself, so a kill in the midst
# of a write cannot reach it. With several links it is written in place
# while a whole copy of the new text is kept beside it. Each way, the player
# killed as each call that touches the log or its copy starts leaves the
# old log, the new one, or the copy whole; a rewrite shorter than the log
# writes only the new text (and its copy). Kills are injected by strace;
# skipped without it.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
desk="$work/desk"
log="$desk/plog.vxl"
mkdir -p "$desk" "$work/tmp"
cart rewrite.vx 't="new line of text 12345678\n" for i=1,14 do t=t..t end printh(t,"plog",true,true)'
awk 'BEGIN { for (i = 0; i < 65536; i++) print "old line of text 12345678" }' > "$work/old"
writes='write,writev,pwrite64,pwritev,pwritev2'
changes="$writes,ftruncate,truncate,fallocate,open,openat,creat,rename,renameat,renameat2,unlink,unlinkat"

# run LINKS STRACE-OPTIONS...: one run of the cart over the old log with
# LINKS names, traced for the calls that touch the files in $traced (the
# log and its copy; a killed run leaves its home in $work/tmp).
traced="$log $log.new"
run() {
    local links="$1"
    shift
    rm -f "$desk"/*
    cp "$work/old" "$log"
    [ "$links" -eq 1 ] || ln "$log" "$desk/other.vxl"
    (TMPDIR="$work/tmp" strace -f -qq $(printf -- '-P %s ' $traced) "$@" \
        "$build/vxrun" "$work/rewrite.vx" -f 1 --desktop "$desk" > /dev/null || true) 2> /dev/null
}
whole() { cmp -s "$1" "$work/old" || cmp -s "$1" "$work/new"; }

for links in 1 2; do
    run "$links" -e trace="$changes" -o "$work/calls"
    if [ "$links" -eq 1 ]; then
        cp "$log" "$work/new"
        [ "$(head -n 1 "$work/new")" = "new line of text 12345678" ] || fail "unkilled, the log holds: $(head -c 100 "$log")"
        # The log's name only ever leads to a whole file: nothing writes it.
        traced="$log" run 1 -e trace="$writes,ftruncate,truncate,fallocate" -e signal=none -o "$work/own"
        grep -qv -- '+++' "$work/own" && fail "calls wrote the log itself: $(head -c 300 "$work/own")"
    else
        cmp -s "$log" "$work/new" || fail "links $links: unkilled, the log holds: $(head -c 100 "$log")"
        [ "$(stat -c %i "$log")" = "$(stat -c %i "$desk/other.vxl")" ] || fail "the log's links were split"
    fi
    [ -e "$log.new" ] && fail "links $links: a copy was left beside the log"
    written=$(grep -E "^[0-9]+ +($(tr , '|' <<< "$writes"))\(" "$work/calls" | sed -E 's/.*= ([0-9]+)$/\1/' |
        awk '{n += $1} END {print n + 0}')
    [ "$written" -le $((2 * $(stat -c %s "$work/new"))) ] || fail "links $links: wrote $written bytes"

    # Killed as each call starts, in turn.
    sed -E 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/' "$work/calls" > "$work/steps"
    [ -s "$work/steps" ] || fail "links $links: no call touched the log"
    declare -A seen=()
    while read -r call; do
        seen[$call]=$((${seen[$call]:-0} + 1))
        run "$links" -e trace="$call" -e inject="$call:signal=KILL:when=${seen[$call]}" -o /dev/null
        whole "$log" && continue
        [ "$links" -gt 1 ] && cmp -s "$log.new" "$work/new" && continue
        fail "links $links, killed at $call ${seen[$call]}, the log holds: $(head -c 60 "$log" | tr '\n' '|')..."
    done < "$work/steps"
done
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
