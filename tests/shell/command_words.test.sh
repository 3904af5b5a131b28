#!/usr/bin/env bash
# The command line as a new user types it, without a window: every word is
# accounted for. An option neither pass knows takes no value, a word that is
# no number is no number option's value but the cart, a number an option
# cannot use, a value missing at the end and a second cart are left out, and
# each says so in one line on standard error while the cart runs. "-x"
# without a cart and "-export" (the player does not export) end with one
# line and status 1, writing nothing. The volumes: -volume is brought within
# 0..256, the others are kept as given and read back within 0..256.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"

cart game.vx 'printh("ran")'
cart other.vx 'printh("other ran")'
game="$work/game.vx"
readme='the options are in README.md, under "Options"'

# arguments | status | standard error's lines, each after "vemo-x: " (";" between them)
cases=(
    "-x -foo $game|0|-foo is not an option: left out"
    "-x -h $game|0|-h is not an option: $readme"
    "-x --help $game|0|--help is not an option: $readme"
    "-x -fullscreen $game|0|-fullscreen is not an option: left out"
    "-x -v -q $game|0|-v is not an option: left out;-q is not an option: left out"
    "-windowed $game -x|0|-windowed wants a whole number, not \"$game\": the option is left out"
    "-gif_len $game -x|0|-gif_len wants a whole number from 0 to 120, not \"$game\": the option is left out"
    "-x -gif_len -4 $game|0|-gif_len wants a whole number from 0 to 120, not \"-4\": the option is left out"
    "-x -sound_volume abc $game|0|-sound_volume wants a whole number, not \"abc\": the option is left out"
    "-x $game -gif_len|0|-gif_len wants a whole number from 0 to 120 after it, and has none: the option is left out"
    "-x $game $work/other.vx|0|one cart a run: $work/other.vx is left out (the cart is $game)"
    "-x -windowed 0 -width 320 -fps $game|0|-fps is not an option: left out"
    "-x|1|-x needs a cart to run: vemox -x CART"
    "-x -foo|1|-foo is not an option: left out;-x needs a cart to run: vemox -x CART"
    "-export $work/out.html $game|1|the player does not export carts: $work/out.html not written"
    "$game -export|1|the player does not export carts (and -export names no file)"
    "-export -home $work/h $game|1|one cart a run: $game is left out (the cart is $work/h);the player does not export carts, and -export took the next word, -home, as its file name: that option was not read"
    "-export -x $game|1|the player does not export carts, and -export took the next word, -x, as its file name: that option was not read"
    "-export -out.bin $game|1|the player does not export carts: -out.bin not written"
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
    IFS=';' read -r -a lines <<< "$want_said"
    printf 'vemo-x: %s\n' "${lines[@]}" > "$work/want"
    diff -q "$work/want" "$work/err" > /dev/null ||
        fail "$arguments: standard error says: $(cat "$work/err"), not: $(cat "$work/want")"
    if [ "$want_status" = 0 ]; then
        [ "$(cat "$work/out")" = "$(printf 'RUNNING: %s\nran' "$game")" ] ||
            fail "$arguments: the run printed $(cat "$work/out")"
        for key in volume sound_volume; do
            got="$(sed -n "s/^$key \\([^ ]*\\).*/\\1/p" "$appdata/config.txt" 2> /dev/null || true)"
            [ "$got" = 256 ] || fail "$arguments: $key '$got' kept"
        done
    else
        [ ! -e "$appdata/config.txt" ] || fail "$arguments: wrote config.txt"
        [ ! -e "$work/out.html" ] || fail "$arguments: wrote the export"
    fi
done

# The volumes, with nothing said: options | config.txt after the run | after one more run without options
volumes=(
    "-volume -5|volume 0 sound_volume 0 music_volume 256|volume 0 sound_volume 0 music_volume 256"
    "-volume 300|volume 256 sound_volume 256 music_volume 256|volume 256 sound_volume 256 music_volume 256"
    "-sound_volume -5 -music_volume 5000|volume -5 sound_volume -5 music_volume 5000|volume 0 sound_volume 0 music_volume 256"
    "-sound_volume 5000 -music_volume -5|volume 5000 sound_volume 5000 music_volume -5|volume 256 sound_volume 256 music_volume 0"
    "-sound 100 -music 50|volume 100 sound_volume 100 music_volume 50|volume 100 sound_volume 100 music_volume 50"
)
kept() {
    for key in volume sound_volume music_volume; do
        printf '%s %s ' "$key" "$(sed -n "s/^$key \\([^ ]*\\).*/\\1/p" "$1/config.txt")"
    done
}
for c in "${volumes[@]}"; do
    IFS='|' read -r options want_first want_second <<< "$c"
    n=$((n + 1))
    home="$work/home-$n"
    appdata="$home/.morvanix/vemo-x"
    mkdir -p "$home"
    for run in first second; do
        status=0
        # shellcheck disable=SC2086
        HOME="$home" timeout 60 $emu "$build/vemox" -x $([ $run = first ] && echo $options) "$game" \
            > "$work/out" 2> "$work/err" || status=$?
        [ "$status" = 0 ] && [ ! -s "$work/err" ] || fail "$options ($run run): status $status, said $(cat "$work/err")"
        want="want_$run"
        [ "$(kept "$appdata")" = "${!want} " ] || fail "$options: after the $run run config.txt has $(kept "$appdata")"
    done
done
exit $((failures > 0))
