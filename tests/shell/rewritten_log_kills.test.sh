#!/usr/bin/env bash
# A print log rewritten shorter (printh(text, file, true)) is never left
# mixed: the player killed at each system call that writes the log or cuts
# it leaves the old text, or the new one followed by nothing but empty
# lines. The kills are injected by strace; skipped without it.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
desk="$work/desk"
log="$desk/status.vxl"
mkdir -p "$desk" "$work/tmp"
cart rewrite.vx 'printh("new","status",true,true)'
for i in $(seq 200); do echo "old line $i of the status log"; done > "$work/old"
changes='write,writev,pwrite64,pwritev,pwritev2,ftruncate,truncate,fallocate'

# run STRACE-OPTIONS...: one run of the cart over the old log, traced for
# the calls that touch the log (a killed run leaves its home in $work/tmp).
run() {
    cp "$work/old" "$log"
    (TMPDIR="$work/tmp" strace -f -qq -P "$log" "$@" \
        "$build/vxrun" "$work/rewrite.vx" -f 1 --desktop "$desk" > /dev/null || true) 2> /dev/null
}

run -e trace="$changes" -o "$work/calls"
sed -E 's/^[0-9]+ +([a-z0-9_]+)\(.*/\1/' "$work/calls" > "$work/steps"
[ "$(cat "$log")" = new ] || fail "unkilled, the log holds: $(head -c 100 "$log")"
[ -s "$work/steps" ] || fail "no call wrote the log"

# Killed as each call starts, in turn: before it the log is whole.
padded=0
declare -A seen
while read -r call; do
    seen[$call]=$((${seen[$call]:-0} + 1))
    run -e trace="$call" -e inject="$call:signal=KILL:when=${seen[$call]}" -o /dev/null
    cmp -s "$log" "$work/old" && continue
    if [ "$(head -n 1 "$log")" = new ] && [ -z "$(tail -n +2 "$log" | tr -d '\n')" ]; then
        padded=1
        continue
    fi
    fail "killed at $call ${seen[$call]}, the log holds: $(head -c 100 "$log" | tr '\n' '|')..."
done < "$work/steps"
[ "$padded" -eq 1 ] || fail "no kill left the new text padded: the kills missed ($(tr '\n' ' ' < "$work/steps"))"
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
