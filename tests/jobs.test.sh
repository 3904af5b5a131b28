#!/usr/bin/env bash
# The parallel jobs scripts/run and scripts/test build with: JOBS when it is
# a number from 1 up, else every core, with a word on standard error for a
# JOBS that is no number.
set -u
root="$(cd "$(dirname "$0")/.." && pwd)"
. "$root/scripts/deps.sh"
cores="$(nproc)"
err="$(mktemp)"
trap 'rm -f "$err"' EXIT
status=0
while read -r jobs want warns; do
    [ "$jobs" = "-" ] && jobs=""
    got="$(JOBS="$jobs" vemox_jobs 2> "$err")"
    [ "$got" = "${want/cores/$cores}" ] || { echo "JOBS='$jobs' gave $got jobs, not $want" >&2; status=1; }
    if [ "$warns" = yes ] && ! grep -q "JOBS=$jobs is no number" "$err"; then
        echo "JOBS='$jobs': no word on it" >&2; status=1
    elif [ "$warns" = no ] && [ -s "$err" ]; then
        echo "JOBS='$jobs' said: $(cat "$err")" >&2; status=1
    fi
done <<'CASES'
- cores no
2 2 no
16 16 no
0 cores yes
abc cores yes
-3 cores yes
2x cores yes
CASES
exit "$status"
