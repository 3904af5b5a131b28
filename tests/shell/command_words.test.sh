#!/usr/bin/env bash
# The command line as a new user types it, without a window: a word that is
# no number is no number option's value but the cart, a negative volume is
# refused, and either way one line on standard error names the option and
# the word and config.txt keeps the volume on. "-x" without a cart and
# "-export" (the player does not export) end with one line and status 1,
# writing nothing.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"

cart game.vx 'printh("ran")'
game="$work/game.vx"

# arguments | status | what standard error's one line says
cases=(
    "-windowed $game -x|0|-windowed wants a whole number, not \"$game\""
    "-gif_len $game -x|0|-gif_len wants a whole number, not \"$game\""
    "-sound_volume -5 $game -x|0|-sound_volume wants a volume from 0 to 256, not \"-5\""
    "-x -sound_volume abc $game|0|-sound_volume wants a volume from 0 to 256, not \"abc\""
    "-x -volume -1 $game|0|-volume wants a volume from 0 to 256, not \"-1\""
    "-x|1|-x needs a cart to run"
    "-export $work/out.html $game|1|the player does not export carts: $work/out.html not written"
)
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r arguments want_status want_said <<< "$c"
    n=$((n + 1))
    home="$work/home-$n"
    mkdir -p "$home"
    status=0
    # shellcheck disable=SC2086
    HOME="$home" timeout 60 $emu "$build/vemox" $arguments > "$work/out" 2> "$work/err" || status=$?
    appdata="$home/.morvanix/vemo-x"
    [ "$status" = "$want_status" ] || fail "$arguments: status $status"
    [ "$(wc -l < "$work/err")" = 1 ] && grep -qF -- "$want_said" "$work/err" ||
        fail "$arguments: standard error says: $(cat "$work/err")"
    if [ "$want_status" = 0 ]; then
        grep -qx ran "$work/out" || fail "$arguments: the cart did not run"
        for key in volume sound_volume; do
            got="$(sed -n "s/^$key \\([^ ]*\\).*/\\1/p" "$appdata/config.txt" 2> /dev/null || true)"
            [ "$got" = 256 ] || fail "$arguments: $key '$got' kept"
        done
    else
        [ ! -e "$appdata/config.txt" ] || fail "$arguments: wrote config.txt"
        [ ! -e "$work/out.html" ] || fail "$arguments: wrote the export"
    fi
done
exit $((failures > 0))
