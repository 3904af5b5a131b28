#!/usr/bin/env bash
# A start reads config.txt without a seek a line: a start over the
# config.txt a first start wrote (some 130 lines) makes a few seeks in all,
# as a start with none does. Skipped without strace.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
cart one.vx 'x=1'
home="$work/vx"
$emu "$build/vemox" -home "$home" -x "$work/one.vx" > /dev/null
lines=$(wc -l < "$home/config.txt")
[ "$lines" -ge 100 ] || fail "the first start wrote only $lines lines of config.txt"
strace -f -qq -e trace=lseek -o "$work/calls" "$build/vemox" -home "$home" -x "$work/one.vx" > /dev/null
seeks=$(grep -c ' lseek(' "$work/calls" || true)
[ "$seeks" -le 10 ] || fail "$seeks seeks in a start with $lines lines of config.txt: $(head -n 5 "$work/calls")"
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
