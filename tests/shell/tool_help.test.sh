#!/usr/bin/env bash
# The test hosts answer --help and -h with their usage on standard output
# and status 0, whatever follows; a command line they do not take gives
# status 2 and, on standard error, the problem named (vxrun and vxlua alike)
# and the usage.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
cart game.vx 'printh("ran")'

# tool | arguments | status | the first line of standard output ("-": none) |
# for status 2, the first line of standard error (the usage follows it)
cases=(
    "vxrun|--help|0|usage: vxrun CART|"
    "vxrun|-h|0|usage: vxrun CART|"
    "vxrun|$work/game.vx --help|0|usage: vxrun CART|"
    "vxrun|--hlep $work/game.vx|2|-|vxrun: unknown option --hlep"
    "vxrun|$work/game.vx -f|2|-|vxrun: -f needs a value"
    "vxrun||2|-|vxrun: no cart given"
    "vxrun|$work/game.vx -f 10abc|2|-|vxrun: -f needs a number of frames"
    "vxrun|$work/game.vx -f 1e3|2|-|vxrun: -f needs a number of frames"
    "vxrun|$work/game.vx -f 10000001|2|-|vxrun: -f needs a number of frames"
    "vxrun|$work/game.vx -f +5|2|-|vxrun: -f needs a number of frames"
    "vxlua|--help|0|usage: vxlua|"
    "vxlua|-h -e x=1|0|usage: vxlua|"
    "vxlua|--hlep|2|-|vxlua: unknown option --hlep"
    "vxlua|-q -e x=1|2|-|vxlua: unknown option -q"
    "vxlua|-s 0 -e x=1|2|-|vxlua: -s needs a seed from 1 to 4294967295, decimal or 0x hexadecimal"
    "vxlua|-s 010 -e x=1|0|-|"
    "vxlua|-s 0x -e x=1|2|-|vxlua: -s needs a seed from 1 to 4294967295, decimal or 0x hexadecimal"
    "vxlua|-s 0xFFFFFFFF -e x=1|0|-|"
    "vxlua|-s 4294967296 -e x=1|2|-|vxlua: -s needs a seed from 1 to 4294967295, decimal or 0x hexadecimal"
    "vxlua|-b 0 -e x=1|2|-|vxlua: -b needs a number of cycles from 1 to 2147483647"
    "vxlua|-b 10abc -e x=1|2|-|vxlua: -b needs a number of cycles from 1 to 2147483647"
    "vxlua|-b 1e3 -e x=1|2|-|vxlua: -b needs a number of cycles from 1 to 2147483647"
    "vxlua|-b 99999999999999 -e x=1|2|-|vxlua: -b needs a number of cycles from 1 to 2147483647"
    "vxlua|-b 99999999999999999999999 -e x=1|2|-|vxlua: -b needs a number of cycles from 1 to 2147483647"
    "vxlua|-b 2147483648 -e x=1|2|-|vxlua: -b needs a number of cycles from 1 to 2147483647"
    "vxlua|-b 0x10 -e x=1|2|-|vxlua: -b needs a number of cycles from 1 to 2147483647"
    "vxlua|-b -5 -e x=1|2|-|vxlua: -b needs a number of cycles from 1 to 2147483647"
    "vxlua|-b 2147483647 -e x=1|0|-|"
    "vxlua|-b 1 -e x=1|0|-|"
    "vxlua|-e x=1 -b|0|-|"
    "vxlua|-p -b|2|-|vxlua: -b needs a value"
    "vxlua|-s|2|-|vxlua: -s needs a value"
    "vxlua|-p -e|2|-|vxlua: -e needs a value"
    "vxlua|-p|2|-|vxlua: no script given"
    "vxcart|--help|0|usage: vxcart info FILE|"
    "vxcart|-h|0|usage: vxcart info FILE|"
    "vxcart|--hlep|2|-|usage: vxcart info FILE"
    "api_reference|--help|0|usage: api_reference|"
    "api_reference|-h|0|usage: api_reference|"
    "api_reference|--hlep|2|-|usage: api_reference [FILE]"
)
for c in "${cases[@]}"; do
    IFS='|' read -r tool arguments want_status want_first want_said <<< "$c"
    status=0
    # shellcheck disable=SC2086
    $emu "$build/$tool" $arguments > "$work/out" 2> "$work/err" || status=$?
    name="$tool $arguments"
    [ "$status" = "$want_status" ] || fail "$name: status $status: $(head -c 300 "$work/err")"
    if [ "$want_first" = - ]; then
        [ ! -s "$work/out" ] || fail "$name: standard output says: $(head -c 300 "$work/out")"
    else
        [ "$(head -n 1 "$work/out" | cut -c1-${#want_first})" = "$want_first" ] ||
            fail "$name: standard output begins: $(head -n 1 "$work/out")"
    fi
    if [ "$want_status" = 2 ]; then
        [ "$(head -n 1 "$work/err")" = "$want_said" ] || fail "$name: standard error begins: $(head -n 1 "$work/err")"
        grep -q "^usage: $tool" "$work/err" || fail "$name: no usage on standard error: $(head -c 300 "$work/err")"
    else
        [ ! -s "$work/err" ] || fail "$name: standard error says: $(head -c 300 "$work/err")"
        ! grep -q ran "$work/out" || fail "$name: the cart ran"
    fi
done
exit $((failures > 0))
