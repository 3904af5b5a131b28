#!/usr/bin/env bash
# Runs every script under scripts/ through vxlua, without a cycle budget and
# with several small ones: the output must be the expected one every time,
# since forced yields are invisible to a program. A script with a .err file
# must fail with exit status 1 and that message; one named err_* without it
# must fail with status 1.
set -euo pipefail
build="$1"
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
here="$(cd "$(dirname "$0")" && pwd)"
vxlua="$build/vxlua"
out="$(mktemp)"
err="$(mktemp)"
trap 'rm -f "$out" "$err"' EXIT
failures=0

for script in "$here"/scripts/*.lua; do
    name="${script%.lua}"
    for budget in "" 1 7 100 5000; do
        args=()
        if [ -n "$budget" ]; then args=(-b "$budget"); fi
        status=0
        timeout 120 $emu "$vxlua" "${args[@]}" "$script" >"$out" 2>"$err" || status=$?
        label="$(basename "$script") ${args[*]}"
        if [ -f "$name.err" ]; then
            if [ "$status" -ne 1 ] || ! diff -u "$name.err" "$err"; then
                echo "FAIL $label: status $status"
                failures=$((failures + 1))
            fi
        elif [[ "$(basename "$name")" == err_* ]]; then
            if [ "$status" -ne 1 ] || [ ! -s "$err" ]; then
                echo "FAIL $label: status $status, expected a failure"
                failures=$((failures + 1))
            fi
        else
            if [ "$status" -ne 0 ] || ! diff -u "$name.out" "$out"; then
                echo "FAIL $label: status $status"
                cat "$err"
                failures=$((failures + 1))
            fi
        fi
    done
done

# -e runs a chunk given on the command line; -p preprocesses first.
test "$($emu "$vxlua" -e 'print(1 + 2)')" = "3"
printf 'a = 1\na += 2\nprint(a)\n' >"$out.lua"
test "$($emu "$vxlua" -p "$out.lua")" = "3"
rm -f "$out.lua"
# Arguments reach the script as varargs.
test "$($emu "$vxlua" -e 'print(...)' x y)" = "$(printf 'x\ty')"
# Native nesting ends in "C stack overflow" however small the process's own
# stack: scripts run on a stack of their own.
nest='local function nest() local _, e = pcall(nest) return e end print(nest())'
test "$( (ulimit -s 256 && $emu "$vxlua" -e "$nest") )" = "C stack overflow"

# -s fixes the string hash seed: the order pairs gives string keys is the
# seed's, and is the same in every run. The first 20 programs of
# table_programs.txt that start from pack (whose field n, a string key,
# decides where the number keys go) run as their recording did and print what
# was recorded.
order='t={} for i=1,12 do t["k"..i]=i end s="" for k in pairs(t) do s=s..k.." " end print(s)'
first="$($emu "$vxlua" -s 0x5EED2026 -e "$order")"
test "$($emu "$vxlua" -s 0x5EED2026 -e "$order")" = "$first"
test "$($emu "$vxlua" -s 1592598566 -e "$order")" = "$first"  # the same number
test "$($emu "$vxlua" -s 1 -e "$order")" != "$first"
# A leading zero is decimal: 010 is ten (eight gives another order).
test "$($emu "$vxlua" -s 010 -e "$order")" = "$($emu "$vxlua" -s 10 -e "$order")"
test "$($emu "$vxlua" -s 010 -e "$order")" != "$($emu "$vxlua" -s 8 -e "$order")"
for seed in 0 -1 0x100000000 12x ''; do
    status=0
    $emu "$vxlua" -s "$seed" -e 'print(1)' 2>"$err" || status=$?
    if [ "$status" -ne 2 ] || [ "$(head -n 1 "$err")" != \
        "vxlua: -s needs a seed from 1 to 4294967295, decimal or 0x hexadecimal" ]; then
        echo "FAIL -s '$seed': status $status, expected the usage error naming -s: $(head -n 1 "$err")"
        failures=$((failures + 1))
    fi
done
prelude="$(head -n 1 "$here/table_programs.txt")"
while IFS=$'\t' read -r program recorded; do
    got="$($emu "$vxlua" -s 0x5EED2026 -e "$prelude $program print(r())")"
    if [ "$got" != "$recorded" ]; then
        echo "FAIL $program: printed '$got', recorded '$recorded'"
        failures=$((failures + 1))
    fi
done < <(tail -n +2 "$here/table_programs.txt" | grep 'pack(' | head -n 20)

# os.exit gives its status, also when it first closes the state the script
# is running in (and with it the stack the script runs on). The exit
# happens on that stack, where the leak checker cannot see the host's
# frames: it would report their blocks.
for case in '5,true 5' 'true,true 0' 'false,true 1' '3 3'; do
    set -- $case
    status=0
    ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0" \
        $emu "$vxlua" -b 7 -e "local t = {} for i = 1, 99 do t[i] = i end os.exit($1)" || status=$?
    if [ "$status" -ne "$2" ]; then
        echo "FAIL os.exit($1): status $status, expected $2"
        failures=$((failures + 1))
    fi
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failures"
    exit 1
fi
echo ok
