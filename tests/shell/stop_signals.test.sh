#!/usr/bin/env bash
# SIGTERM and SIGINT end vxrun and "vemox -x" whatever the cart does, also
# while it spins inside a native call: the status is non-zero and vxrun's
# temporary folder is gone.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"

# Each cart says it started, then never returns.
printf 'printh("spinning") while true do end\n' > "$work/loop.lua"
printf 'printh("spinning") t=setmetatable({},{__tostring=function() while true do end end}) print(t)\n' \
    > "$work/tostring.lua"
printf 'printh("spinning") c=cocreate(function() while true do end end)\n%s\n' \
    'printh(setmetatable({},{__tostring=function() coresume(c) end}))' > "$work/coroutine.lua"

failures=0
fail() {
    echo "$*" >&2
    failures=$((failures + 1))
}

started() { grep -q spinning "$1"; }
gone() { ! kill -0 "$1" 2> /dev/null; }

# one NAME SIGNAL PROGRAM...: runs the program, signals it once the cart spins.
one() {
    local name="$1" signal="$2" dir="$work/$1-$2"
    shift 2
    mkdir -p "$dir/tmp"
    TMPDIR="$dir/tmp" $emu "$@" > "$dir/out" 2> "$dir/err" &
    local pid=$!
    if ! poll 120 started "$dir/out"; then
        fail "$name: the cart did not start"
        kill -KILL "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
        return
    fi
    kill "-$signal" "$pid"
    if ! poll 120 gone "$pid"; then
        fail "$name: still running after SIG$signal"
        kill -KILL "$pid" 2> /dev/null || true
    fi
    local status=0
    wait "$pid" 2> /dev/null || status=$?
    [ "$status" -ne 0 ] || fail "$name: status 0 after SIG$signal"
    [ -z "$(ls -A "$dir/tmp")" ] || fail "$name: left $(ls -A "$dir/tmp") behind"
    if grep -aqE 'Sanitizer|: runtime error:' "$dir/err"; then
        fail "$name: sanitizer report"
        grep -aE 'Sanitizer|: runtime error:' "$dir/err" | head -n 5 >&2
    fi
}

for cart in loop tostring coroutine; do
    for signal in TERM INT; do
        one "vxrun-$cart" "$signal" "$build/vxrun" "$work/$cart.lua" -f 10000000
        one "vemox-$cart" "$signal" "$build/vemox" -x "$work/$cart.lua"
    done
done
exit $((failures > 0))
