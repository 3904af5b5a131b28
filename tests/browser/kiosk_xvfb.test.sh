#!/usr/bin/env bash
# The kiosk browser as a new user meets it, on a virtual X display with a
# temporary home: favourites.txt names two local carts and one of the
# stand-in web service; orchard is the player's built-in cart, not a file in
# carts/. Driven by keys: the list shows; a local cart runs and, once X
# stops it, the list is back; orchard, which never stops, goes back to the
# list by its pause menu's "back to list"; the web cart is downloaded from
# the stand-in, runs and comes back; chosen again it loads from the cache
# and its update check asks the stand-in; Esc opens the exit menu, whose
# second item leaves for the console; X there ends the player with status 0.
# Screens are compared with tests/browser/goldens/ (VEMOX_RECORD_GOLDENS=1
# writes them) and kept as kiosk_*.png in the build folder. Nothing waits a
# fixed time for the player: every wait polls for the state it needs with a
# generous time-out, and the carts run until a key stops them, so the test
# holds on a machine whose every core is busy. Skipped where xvfb-run,
# xdotool, xwd, wget or python3 is missing.
set -euo pipefail
build="$(cd "$1" && pwd)"
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
here="$(cd "$(dirname "$0")" && pwd)"
[ -x "$build/screen_picture" ] || { echo "skipped: no screen_picture tool"; exit 77; }
. "$here/../support/virtual_display.sh"
native_runs_only
on_virtual_display "$0" "$build" "${2:-}" xdotool xwd wget python3

work="$(mktemp -d)"
pid=""
server=""
cleanup() {
    if [ -n "$pid" ]; then end_child "$pid"; fi
    if [ -n "$server" ]; then end_child "$server"; fi
    rm -rf "$work"
}
trap cleanup EXIT
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY all_proxy ALL_PROXY no_proxy NO_PROXY WGETRC
export HOME="$work/home"
mkdir -p "$HOME" "$work/desktop" "$work/service"
goldens="$here/goldens"
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
appdata="$work/appdata"
mkdir -p "$appdata/carts"

fail() {
    echo "kiosk: $*" >&2
    tail -20 "$work/out" >&2 || true
    exit 1
}

. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"

# A cart that shows its name until X is pressed (the press that started it
# is blocked until let go), then stops.
short_cart() {
    cat << EOF
vemo-x cartridge // https://vemox.invalid
version 29
__lua__
function _update() if btnp(5) then stop() end end
function _draw() cls(3) print("$1",40,60,7) end
EOF
}
short_cart "bye" > "$appdata/carts/bye.vx"
short_cart "hello web" > "$work/hello.vx"
$emu "$build/vxcart" convert "$work/hello.vx" "$work/service/hello.png" > /dev/null 2>&1 || fail "no web cart"
printf 'lid hello\ntitle hello web\nauthor someone\ncatsub 1\n' > "$work/service/hello.nfo"
printf 'nfo=1 hello.nfo\nlid=hello hello.png\n' > "$work/service/routes.txt"

python3 "$here/stand_in_server.py" "$work/service" "$work/requests.log" "$work/port" &
server=$!
poll 60 test -s "$work/port" || fail "the stand-in web service did not start"
echo "web_host http://127.0.0.1:$(cat "$work/port")" > "$appdata/config.txt"
cat > "$appdata/favourites.txt" << EOF
|hello                |                     |1      |someone          |                     |hello web
|                     |                     |0      |                 |orchard.vx           |orchard
|                     |                     |0      |                 |bye.vx               |bye
EOF

start() {
    (cd "$work" && exec $emu "$build/vemox" -home "$appdata/" -desktop "$work/desktop/" -windowed 1 "$@" > "$work/out" 2>&1) &
    pid=$!
    window=""
    find_window() {
        local first
        first="$(xdotool search --onlyvisible --pid "$pid" | tail -1)" && [ -n "$first" ] || return 1
        sleep 0.5
        window="$(xdotool search --onlyvisible --pid "$pid" | tail -1)"
        [ "$window" = "$first" ]
    }
    poll 60 find_window || fail "no window"
    xdotool windowfocus --sync "$window" || true
}

screen() {  # screen NAME: the window's screen as kiosk_NAME.png in the build folder
    xwd -id "$window" -silent > "$work/$1.xwd"
    $emu "$build/screen_picture" "$work/$1.xwd" "$build/kiosk_$1.png"
}
# Colour 7, the menus' ink.
white="$(awk '$1 == 7 { printf "%02x%02x%02x", $2, $3, $4 }' "$here/../../assets/palette.txt")"
# A pause menu's box is compared only by where its white ink is, since its
# backdrop shows the cart below.
shows() {
    xwd -id "$window" -silent > "$work/now.xwd"
    local ink=()
    case "$1" in *_menu*) ink=("$white") ;; esac
    $emu "$build/screen_picture" "$work/now.xwd" --same "$goldens/kiosk_$1.png" "${ink[@]}"
}
expect() {  # expect NAME: waits until the screen shows the golden
    if [ "${VEMOX_RECORD_GOLDENS:-}" = 1 ]; then
        sleep 4
        screen "$1"
        mkdir -p "$goldens"
        cp "$build/kiosk_$1.png" "$goldens/kiosk_$1.png"
        return
    fi
    poll 60 shows "$1" || { screen "$1"; fail "screen is not $1 (see $build/kiosk_$1.png)"; }
    screen "$1"
}
# key NAME: pressed and let go at once. The player counts a press it was
# slow to see, even one let go before its next tick; a key held longer could
# repeat on a player slowed by a busy machine.
key() {
    xdotool windowfocus --sync "$window" 2> /dev/null || true
    xdotool key "$1"
}
asked() { grep -q -- "$1" "$work/requests.log"; }

start -kiosk
expect list
# Moving down shows each cart's label; a local cart runs until X, and the
# list is back with it selected.
key Down
expect orchard_selected
key Down
expect bye_selected
key x
expect bye_running
key x
expect bye_selected
# orchard runs until its pause menu's way back, which ends it: the list is
# back where it was.
key Up
expect orchard_selected
key x
expect orchard_running
key Return
expect orchard_menu
key Up
expect orchard_menu_quit
key Up
expect orchard_menu_back
key x
expect orchard_selected
key Down
expect bye_selected
# The web cart comes from the stand-in, runs and comes back. Each press is
# seen before the next: two taps that reach a stalled player in one pass
# move the selection once.
key Up
expect orchard_selected
key Up
expect list
key x
poll 60 asked "/bbs/get_cart.php?cat=7&play_src=2&lid=hello" || fail "the web cart was not asked for"
expect web_running
[ -f "$appdata/bbs/carts/hello.vx.png" ] || fail "the web cart is not in the cache"
key x
# Back, and now with the label of the cart it keeps.
expect web_back
# Chosen again it loads from the cache and its update is checked.
key x
poll 60 asked "/bbs/cpost_lister3.php?nfo=1&version=000201l&lid=hello" || fail "no update check"
expect web_running
key x
expect web_back
[ "$(grep -c get_cart.php "$work/requests.log")" = 1 ] || fail "the cached cart was downloaded again"
# The exit menu, then the console; X at the prompt ends the player.
key Escape
expect exit_menu
key Down
key x
expect console
key x
poll 60 bash -c "! kill -0 $pid" || fail "the player did not end"
wait "$pid" || fail "exit status $?"
pid=""
echo "kiosk: ok"
