#!/usr/bin/env bash
# The test hosts answer --help and -h with their usage on standard output
# and status 0, whatever follows; an option they do not know gives the
# usage on standard error and status 2.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
cart game.vx 'printh("ran")'

# tool | arguments | status | the first line of standard output ("-": none)
cases=(
    "vxrun|--help|0|usage: vxrun CART"
    "vxrun|-h|0|usage: vxrun CART"
    "vxrun|$work/game.vx --help|0|usage: vxrun CART"
    "vxrun|--hlep $work/game.vx|2|-"
    "vxlua|--help|0|usage: vxlua"
    "vxlua|-h -e x=1|0|usage: vxlua"
    "vxlua|--hlep|2|-"
    "vxcart|--help|0|usage: vxcart info FILE"
    "vxcart|-h|0|usage: vxcart info FILE"
    "vxcart|--hlep|2|-"
    "api_reference|--help|0|usage: api_reference"
    "api_reference|-h|0|usage: api_reference"
    "api_reference|--hlep|2|-"
)
for c in "${cases[@]}"; do
    IFS='|' read -r tool arguments want_status want_first <<< "$c"
    status=0
    # shellcheck disable=SC2086
    $emu "$build/$tool" $arguments > "$work/out" 2> "$work/err" || status=$?
    name="$tool $arguments"
    [ "$status" = "$want_status" ] || fail "$name: status $status: $(head -c 300 "$work/err")"
    if [ "$want_first" = - ]; then
        [ ! -s "$work/out" ] || fail "$name: standard output says: $(head -c 300 "$work/out")"
        grep -q "^usage: $tool" "$work/err" || fail "$name: no usage on standard error: $(head -c 300 "$work/err")"
    else
        [ "$(head -n 1 "$work/out" | cut -c1-${#want_first})" = "$want_first" ] ||
            fail "$name: standard output begins: $(head -n 1 "$work/out")"
        [ ! -s "$work/err" ] || fail "$name: standard error says: $(head -c 300 "$work/err")"
        ! grep -q ran "$work/out" || fail "$name: the cart ran"
    fi
done
exit $((failures > 0))
