#!/usr/bin/env bash
# Differential test: every program under tests/lua/diff/ keeps its numbers
# whole and within -32768..32767, so its output from vxlua (with and without
# a cycle budget of 1000) must equal the output of the stock Lua 5.2
# interpreter. diff_driver.lua runs the whole corpus in one process per
# interpreter, each program in its own environment. Outputs are compared
# after this normalisation:
#   - addresses (0x followed by hex digits) read 0xADDR;
#   - a number printed as -0 reads 0 (this dialect has no negative zero);
#   - the "file.lua:LINE: " position in front of messages is removed, since
#     runtime errors of this dialect carry no position;
#   - a function named in an argument error as '_G.name' reads 'name' (which
#     of the two names is found first depends on the globals' hash order).
# Programs print tables walked with pairs in sorted order themselves.
# Reports a skip (exit status 77) when lua5.2 is not installed.
set -euo pipefail
build="$(cd "$1" && pwd)"
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
here="$(cd "$(dirname "$0")" && pwd)"
if ! command -v lua5.2 > /dev/null 2>&1; then
    echo "skipped: lua5.2 is not installed"
    exit 77
fi
test -x "$build/vxlua"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cd "$here/diff"
mapfile -t programs < <(ls -- *.lua | LC_ALL=C sort)

timeout 300 lua5.2 ../diff_driver.lua "${programs[@]}" > "$work/ref.txt" 2>&1 &
ref=$!
timeout 300 $emu "$build/vxlua" ../diff_driver.lua "${programs[@]}" > "$work/plain.txt" 2>&1 &
plain=$!
timeout 300 $emu "$build/vxlua" -b 1000 ../diff_driver.lua "${programs[@]}" > "$work/budget.txt" 2>&1 &
budget=$!
status=0
wait $ref || status=1
wait $plain || status=1
wait $budget || status=1
if [ $status -ne 0 ]; then
    echo "an interpreter failed"
    tail -n 5 "$work"/*.txt
    exit 1
fi

# Every line is tagged with its program, so a difference names it.
normalise() {
    sed -E -e 's/0x[0-9a-fA-F]+/0xADDR/g' \
        -e 's/[^ 	:"]*\.lua:[0-9]+: //g' \
        -e "s/ to '_G\\./ to '/g" \
        -e 's/(^|[^0-9A-Za-z_.])-0([^0-9.]|$)/\10\2/g' \
        -e 's/(^|[^0-9A-Za-z_.])-0([^0-9.]|$)/\10\2/g' "$1" |
        awk '/^\001BEGIN / { name = $2; next } { print name "| " $0 }'
}
normalise "$work/ref.txt" > "$work/ref.norm"
failed=0
for run in plain budget; do
    normalise "$work/$run.txt" > "$work/$run.norm"
    if ! diff "$work/ref.norm" "$work/$run.norm"; then
        echo "vxlua ($run) differs from lua5.2"
        failed=1
    fi
done
if grep -q "failed$" "$work/ref.norm"; then
    echo "a program fails under lua5.2:"
    grep "failed$" "$work/ref.norm"
    failed=1
fi
[ $failed -eq 0 ] || exit 1
echo "ok: ${#programs[@]} programs agree"
