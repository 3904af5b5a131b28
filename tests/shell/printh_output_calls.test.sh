#!/usr/bin/env bash
# printh to standard output makes one write a line, its text and line feed
# together, and waits on nothing while the output has room (no poll).
# Skipped without strace.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
cart lines.vx 'for i=1,500 do printh("line "..i) end'

strace -f -qq -s 64 \
    -e trace=write,writev,pwrite64,pwritev,pwritev2,poll,ppoll -o "$work/calls" \
    "$build/vxrun" "$work/lines.vx" -f 100 > /dev/null
whole=$(grep -E '"line [0-9]+\\n"' "$work/calls" | grep -cvE '= -1 ' || true)
alone=$(grep -cE '"line [0-9]+"' "$work/calls" || true)
polls=$(grep -cE '(poll|ppoll)\(\[\{fd=1,' "$work/calls" || true)
if [ "$whole" -ne 500 ] || [ "$alone" -ne 0 ] || [ "$polls" -ne 0 ]; then
    echo "500 lines: $whole written whole, $alone texts written without their line feed, $polls polls"
    head -n 20 "$work/calls"
    exit 1
fi
echo ok
