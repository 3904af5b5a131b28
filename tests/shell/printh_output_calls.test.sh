#!/usr/bin/env bash
# printh to standard output makes one write a line, its text and line feed
# together, and waits on nothing while the output has room (no poll): to a
# pipe, to a regular file (which never waits for a reader, so is written
# without asking) and to /dev/null. Skipped without strace.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
cart lines.vx 'for i=1,500 do printh("line "..i) end'

# traced OUTPUT: the run with its standard output to OUTPUT (a file, or
# "pipe"), its write and poll calls in $work/calls.
traced() {
    local run=(strace -f -qq -s 64 -e trace=write,writev,pwrite64,pwritev,pwritev2,poll,ppoll -o "$work/calls"
        "$build/vxrun" "$work/lines.vx" -f 100)
    if [ "$1" = pipe ]; then
        "${run[@]}" | cat > /dev/null
    else
        "${run[@]}" > "$1"
    fi
}

for output in pipe "$work/out.txt" /dev/null; do
    traced "$output"
    writes=$(grep -E '(write|writev|pwrite64|pwritev|pwritev2)\(1,' "$work/calls" | grep -cE '"line [0-9]+' || true)
    whole=$(grep -E '"line [0-9]+\\n"' "$work/calls" | grep -cvE '= -1 ' || true)
    alone=$(grep -cE '"line [0-9]+"' "$work/calls" || true)
    polls=$(grep -cE '(poll|ppoll)\(\[\{fd=1,' "$work/calls" || true)
    if [ "$writes" -ne 500 ] || [ "$whole" -ne 500 ] || [ "$alone" -ne 0 ] || [ "$polls" -ne 0 ]; then
        fail "to $output, 500 lines: $writes writes, $whole written whole, $alone texts written" \
            "without their line feed, $polls polls"
        head -n 20 "$work/calls" >&2
    fi
done
if [ "$(wc -l < "$work/out.txt")" -ne 500 ]; then
    fail "the file holds $(wc -l < "$work/out.txt") lines"
fi
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
