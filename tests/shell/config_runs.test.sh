#!/usr/bin/env bash
# config.txt across runs: an early end (a cart that cannot load, an export
# run, no data.pod) writes nothing, so the next run keeps the sound on; a run
# writes back every key it read with the value it read; the volume options
# are kept for later runs and every other option holds for its run only; a
# home that cannot be written is told.
set -euo pipefail
build="$1"
emu="${VEMOX_EMULATOR:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

cart="$work/ends.vx"
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nx=1\n' > "$cart"
# The player without its data.pod beside it.
mkdir "$work/bare"
cp "$build/vemox" "$work/bare/vemox"

fail() { echo "FAIL: $*"; exit 1; }
# HOME's config.txt as key -> value, its comment and trailing spaces cut:
# read by the shell itself, as a process a key would cost more than the runs.
declare -A conf
read_conf() {
    local line rest
    conf=()
    while IFS= read -r line || [ -n "$line" ]; do
        [ "${line#* }" != "$line" ] || continue
        rest="${line#* }"
        rest="${rest%% //*}"
        conf["${line%% *}"]="${rest%"${rest##*[! ]}"}"
    done < "$1/config.txt"
}
value() {  # value HOME KEY: the first word of the key's value
    read_conf "$1"
    local v="${conf[$2]-}"
    echo "${v%% *}"
}

# name | command after "vemox -home HOME" | whether it writes config.txt
cases=(
    "missing cart|$build/vemox|-x $work/typo.vx|no"
    "export|$build/vemox|-export $work/out.html $cart|no"
    "no data.pod|$work/bare/vemox|-x $cart|no"
    "normal run|$build/vemox|-x $cart|yes"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name program args writes <<< "$c"
    home="$work/home-${name// /_}"
    # shellcheck disable=SC2086
    timeout 60 $emu "$program" -home "$home" $args > /dev/null 2>&1 || true
    if [ "$writes" = no ]; then
        [ ! -e "$home/config.txt" ] || fail "$name wrote config.txt"
    else
        [ -e "$home/config.txt" ] || fail "$name wrote no config.txt"
    fi
    # The next run finds the sound on and keeps it so.
    timeout 60 $emu "$build/vemox" -home "$home" -x "$cart" > /dev/null
    [ "$(value "$home" volume)" = 256 ] || fail "$name: volume $(value "$home" volume)"
    [ "$(value "$home" sound_volume)" = 256 ] || fail "$name: sound_volume $(value "$home" sound_volume)"
done

# A home that cannot be written: the run goes on, and one line says that
# nothing will be kept.
touch "$work/plain"
status=0
timeout 60 $emu "$build/vemox" -home "$work/plain/home" -x "$cart" > /dev/null 2> "$work/err" || status=$?
[ "$status" = 0 ] || fail "a home that cannot be written: status $status"
[ "$(wc -l < "$work/err")" = 1 ] && grep -qF "home not writable: nothing kept (cannot write in $work/plain/home/" "$work/err" ||
    fail "a home that cannot be written: $(cat "$work/err")"

# The volumes are kept for later runs: option | the keys config.txt then holds.
volumes=(
    "-volume 100|volume 100|sound_volume 100|music_volume 256"
    "-sound_volume 90|volume 90|sound_volume 90|music_volume 256"
    "-sound 80|volume 80|sound_volume 80|music_volume 256"
    "-music_volume 90|volume 256|sound_volume 256|music_volume 90"
    "-music 70|volume 256|sound_volume 256|music_volume 70"
)
for v in "${volumes[@]}"; do
    IFS='|' read -r option want_keys <<< "$v"
    home="$work/home-volume${option%% *}"
    # shellcheck disable=SC2086
    timeout 60 $emu "$build/vemox" -home "$home" $option -x "$cart" > /dev/null
    timeout 60 $emu "$build/vemox" -home "$home" -x "$cart" > /dev/null
    IFS='|' read -ra pairs <<< "$want_keys"
    for pair in "${pairs[@]}"; do
        [ "$(value "$home" "${pair%% *}")" = "${pair#* }" ] || fail "$option: ${pair%% *} $(value "$home" "${pair%% *}")"
    done
done

# Every key the player reads, none at its default, in a fresh home.
keys_home() {
    local home="$1"
    mkdir -p "$home/carts_elsewhere" "$home/cdata_elsewhere" "$home/shots"
    touch "$home/carts_elsewhere/a.vx" "$home/cdata_elsewhere/a.vxd.txt"
    keys=(
        "window_size 400 300" "screen_size 410 310" "windowed 1" "foreground_sleep_ms 7"
        "background_sleep_ms 20" "sound_volume 200" "music_volume 150" "mix_buffer_size 2048" "windib 0"
        "opengl_blit 1" "show_fps 1" "large_window 1" "frameless 1" "window_position 10 20" "rmb_key 226"
        "desktop_path $home/shots/" "fullscreen_method 2" "web_host host.test"
        "cart_header_url https://host.test/c" "volume 200" "root_path $home/carts_elsewhere/"
        "cdata_path $home/cdata_elsewhere/" "joystick_index 2" "button_keys 4 5 6 7 8 9 10 11 12 13 14 15 16"
        "live_notes 1" "cursor_snap 1" "gif_len 12" "gui_theme 2" "screenshot_scale 2" "gif_scale 5"
        "shift_glyphs 0" "show_backup_messages 0" "host_framerate_control 0" "trovex_filter 1" "tab_width 3"
        "draw_tabs 1" "record_activity_log 0" "allow_function_keys 0" "check_for_cart_updates 0"
        "enable_gpio 1" "sessions 5"
    )
    printf '%s\n' "${keys[@]}" > "$home/config.txt"
}

# Every key of keys_home as the file gave it, after one run.
keys_kept() {
    local home="$1" line key want failed=""
    read_conf "$home"
    for line in "${keys[@]}"; do
        key="${line%% *}"
        want="${line#* }"
        [ "$key" = sessions ] && want=6  # one more run
        [ "${conf[$key]-}" = "$want" ] || { echo "$key: wrote '${conf[$key]-}', read '$want'"; failed=1; }
    done
    [ -z "$failed" ]
}

home="$work/home-keys"
keys_home "$home"
timeout 60 $emu "$build/vemox" -home "$home" -x "$cart" > /dev/null
keys_kept "$home" || fail "keys changed by a run"

# An option holds for its run only: the next run reads the file's value.
# Each sets a key of its own, so that one run takes them all.
options=(
    -gif_len 0 -screenshot_scale 7 -gif_scale 6 -joystick 3 -gui_theme 1 -trovex_filter 0
    -gif_reset_mode 1 -root_path "$work" -cdata_path "$work" -window_x 50 -window_y 60
    -mix_buffer_size 4096 -fullscreen_method 0 -width 800 -height 700 -show_fps 0 -frameless 0
    -foreground_sleep_ms 9 -background_sleep_ms 30 -desktop "$work/"
)
home="$work/home-options"
keys_home "$home"
timeout 60 $emu "$build/vemox" -home "$home" "${options[@]}" -x "$cart" > /dev/null
keys_kept "$home" || fail "options were kept"
[ "$(value "$home" gif_reset_mode)" = 0 ] || fail "gif_reset_mode $(value "$home" gif_reset_mode)"
echo "ok"
