#!/usr/bin/env bash
# The player as a new user meets it, on a virtual X display with a temporary
# home and desktop and SDL's disk audio driver: the boot chime, the head
# cart's title screen with sound, then keys: the game starts, the pause
# menu, options, sound off, back, reset cart (the title again), quit (status
# 0, config.txt written). A cart named on the command line runs, and once it
# stops X ends the player; the boot's picture is still on that screen. So
# does one whose stop message, printed at the end of a full page, shows
# whole, one with a syntax error and one with a runtime error, whose lines
# also go to standard error and log.txt. Alt+Enter held for seconds makes
# the window fullscreen once, whatever the key's auto-repeats; Ctrl+R after
# the cart's file was deleted says it could not load it and why, on standard
# error and in log.txt, and the cart goes on; Ctrl+R after the file took a
# syntax error shows the report whole on a cleared page. A
# cart that cannot be loaded is reported and the head cart runs; there
# Ctrl+M mutes without pressing X, and a held F6 saves one screenshot in a
# desktop folder made for it. Pictures of the window's 128x128 screen are compared
# with tests/shell/goldens/. Nothing waits a fixed time for the player:
# every wait polls for the state it needs with a generous time-out, so the
# test holds on a machine whose every core is busy. VEMOX_RECORD_GOLDENS=1
# writes the goldens instead. Skipped where xvfb-run, xdotool or xwd is
# missing.
set -euo pipefail
build="$(cd "$1" && pwd)"
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/../support/virtual_display.sh"
native_runs_only
on_virtual_display "$0" "$build" "${2:-}" xdotool xwd

. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"
work_folder_and_child
export HOME="$work/home"
mkdir -p "$HOME" "$work/desktop"
goldens="$here/goldens"
# Colour 7, the menus' ink.
white="$(awk '$1 == 7 { printf "%02x%02x%02x", $2, $3, $4 }' "$here/../../assets/palette.txt")"
# Leaks inside the X and audio libraries SDL loads are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$work/audio.raw"
appdata="$work/appdata"

fail() {
    echo "player: $*" >&2
    xdotool getdisplaygeometry > /dev/null 2>&1 || echo "player: (the test cannot reach the X display either)" >&2
    tail -20 "$work/out" >&2 || true
    exit 1
}


start() {  # start ARGS...: the player in the work folder
    # Emptied here, not only by the program's redirection, which may come late
    # on a busy machine: a wait must not find the last run's lines.
    : > "$work/audio.raw"
    : > "$work/out"
    (cd "$work" && exec $emu "$build/vemox" -windowed 1 "$@" > "$work/out" 2>&1) &
    pid=$!
    window=""
    # The window that stays: start-up may make and replace one first.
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


# screen NAME [X0 Y0 X1 Y1]: the window's screen as $work/NAME.png
screen() {
    xwd -id "$window" -silent > "$work/$1.xwd"
    $emu "$build/screen_picture" "$work/$1.xwd" "$work/$1.png" "${@:2}"
}
# shows NAME: the window's screen matches goldens/NAME.png; a menu's box
# only by where its white ink is, since its backdrop shows the game below.
shows() {
    xwd -id "$window" -silent > "$work/now.xwd"
    local ink=()
    case "$1" in menu* | options* | sound_off) ink=("$white") ;; esac
    $emu "$build/screen_picture" "$work/now.xwd" --same "$goldens/$1.png" "${ink[@]}"
}
# expect NAME [X0 Y0 X1 Y1]: waits until the screen shows the golden (or,
# recording, waits a while and writes it)
expect() {
    if [ "${VEMOX_RECORD_GOLDENS:-}" = 1 ]; then
        case "$1" in prompt*) sleep 10 ;; *) sleep 4 ;; esac
        screen "$@"
        mkdir -p "$goldens"
        cp "$work/$1.png" "$goldens/$1.png"
        return
    fi
    poll 60 shows "$1" || { screen "$1"; cp "$work/$1.png" "$build/player_$1.png"; fail "screen is not $1 (see $build/player_$1.png)"; }
}
not_shows() { ! shows "$1"; }
# leaves NAME: waits until the screen no longer shows the golden
leaves() {
    if [ "${VEMOX_RECORD_GOLDENS:-}" = 1 ]; then sleep 2; return; fi
    poll 60 not_shows "$1" || fail "the screen stayed at $1"
}

# key NAME: pressed and let go at once. The player counts a press it was
# slow to see, even one let go before its next tick; a key held longer could
# repeat on a player slowed by a busy machine.
key() {
    xdotool windowfocus --sync "$window" 2> /dev/null || true
    xdotool key "$1"
}
# hold NAME WAIT...: the key held until the wait (expect or leaves) is over,
# for keys that do nothing more while held
hold() {
    xdotool windowfocus --sync "$window" 2> /dev/null || true
    xdotool keydown "$1"
    "${@:2}"
    xdotool keyup "$1"
}

# loud FROM: the audio written since byte FROM holds a sample away from zero
loud() {
    tail -c +"$(($1 + 1))" "$work/audio.raw" | od -An -v -td2 -w2 | awk '$1 > 200 || $1 < -200 { n++ } END { exit !(n > 100) }'
}
audio_size() { stat -c %s "$work/audio.raw"; }

# ---- Boot into the head cart's title, with sound ----
start -home "$appdata/" -desktop "$work/desktop/"
poll 60 loud 0 || fail "the boot chime was silent"
booted=$(audio_size)
expect title
poll 60 loud "$booted" || fail "the head cart was silent"

# ---- The game, the pause menu by keys ----
hold z leaves title
hold p expect menu 23 43 104 84
key Down
expect menu_options 23 43 104 84
key z
expect options 23 43 104 84
key x
expect sound_off 23 43 104 84
key Up
expect options_back 23 43 104 84
key z
expect menu 23 43 104 84
key Down
expect menu_options 23 43 104 84
key Down
expect menu_reset 23 43 104 84
key z  # reset cart: the head cart starts again at its title
expect title
hold p expect menu 23 43 104 84
key Up
expect menu_quit 23 43 104 84
key z
poll 60 bash -c "! kill -0 $pid" || fail "quit did not end the player"
wait "$pid" && status=0 || status=$?
pid=""
[ "$status" = 0 ] || fail "quit ended with status $status"
config="$(find "$appdata" -name config.txt | head -1)"
[ -n "$config" ] || fail "no config.txt written"
grep -q "^sound_volume 0" "$config" || fail "config.txt does not keep the sound off"

# ---- A cart named on the command line runs, then stops at the prompt ----
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nprint("hello from game.vx")\n' > "$work/game.vx"
for run in "" -run; do
    start $run game.vx -home "$appdata/" -desktop "$work/desktop/"
    expect "prompt$run"
    key x
    poll 60 bash -c "! kill -0 $pid" || fail "X did not end the player at the prompt"
    wait "$pid" && status=0 || status=$?
    pid=""
    [ "$status" = 0 ] || fail "the prompt ended with status $status"
done

# ---- A stop message printed at the end of a full page shows whole ----
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' \
    'cls() for i=1,20 do print("line "..i) end stop("a long message that goes on and on past the edge of the screen so that it must wrap somewhere sensible")' \
    > "$work/full.vx"
start full.vx -home "$appdata/" -desktop "$work/desktop/"
expect prompt_full_page_stop
key x
poll 60 bash -c "! kill -0 $pid" || fail "X did not end the player after a stop message"
wait "$pid" && status=0 || status=$?
pid=""
[ "$status" = 0 ] || fail "the prompt ended with status $status"

# ---- A cart with a syntax error stops at the prompt, as after a runtime error ----
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nx = = 1\n' > "$work/bad.vx"
start bad.vx -home "$appdata/" -desktop "$work/desktop/"
poll 60 grep -q "^syntax error line " "$work/out" || fail "no syntax error on standard error"
expect prompt_syntax_error
poll 60 grep -q "syntax error line " "$appdata/log.txt" || fail "no syntax error in log.txt"
key x
poll 60 bash -c "! kill -0 $pid" || fail "X did not end the player after a syntax error"
wait "$pid" && status=0 || status=$?
pid=""
[ "$status" = 0 ] || fail "the prompt ended with status $status"

# ---- A runtime error is told as a syntax error is: screen, standard error, log.txt ----
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nfunction _update()\nlocal t=nil t.x=1\nend\n' \
    > "$work/fails.vx"
start fails.vx -home "$appdata/" -desktop "$work/desktop/"
poll 60 grep -qx "in _update line 2 (tab 0)" "$work/out" || fail "no runtime error on standard error"
expect prompt_runtime_error
# The whole report, and no line after it: the trace of the three-line cart
# names no fourth line (the main loop's call of _update).
report="runtime error line 2 tab 0|local t=nil t.x=1|attempt to index local 't' (a nil value)|in _update line 2 (tab 0)|"
[ "$(grep -A4 -x "runtime error line 2 tab 0" "$work/out" | tr '\n' '|')" = "$report" ] ||
    fail "the runtime error on standard error is not the report"
# log.txt gets its lines after standard error does.
logged_report() { [ "$(grep -A3 -x "runtime error line 2 tab 0" "$appdata/log.txt" | tr '\n' '|')" = "$report" ]; }
poll 60 logged_report || fail "the runtime error in log.txt is not the report"
key x
poll 60 bash -c "! kill -0 $pid" || fail "X did not end the player after a runtime error"
wait "$pid" && status=0 || status=$?
pid=""
[ "$status" = 0 ] || fail "the prompt ended with status $status"

# ---- Alt+Enter held toggles fullscreen once; a reload that fails is said ----
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nprinth("kept runs") function _draw() cls(1) end\n' \
    > "$work/kept.vx"
start kept.vx -home "$appdata/" -desktop "$work/desktop/"
# The window shows before the boot has loaded the cart: its file stays until
# the cart runs.
poll 120 grep -qx "kept runs" "$work/out" || fail "kept.vx did not run"
fullscreens() { grep -c "setting fullscreen window size" "$appdata/log.txt" || true; }
geometry() { xdotool getwindowgeometry "$(xdotool search --onlyvisible --pid "$pid" | tail -1)" | sed -n "s/^ *Geometry: //p"; }
sized() { [ "$(geometry)" = "$1" ]; }
before=$(fullscreens)
windowed="$(geometry)"
xdotool windowfocus --sync "$window" 2> /dev/null || true
xdotool keydown alt keydown Return
sleep 3  # held on, for auto-repeats that must not toggle again
xdotool keyup Return keyup alt
poll 60 find_window || fail "no window after Alt+Enter"
rm "$work/kept.vx"
key ctrl+r
# Keys are taken in order: once Ctrl+R is told, Alt+Enter's repeats are over.
# A press the display gives a window still turning fullscreen is lost: once
# more then.
told() { grep -q "^could not load .*/kept.vx$" "$work/out"; }
poll 20 told || { poll 60 find_window && key ctrl+r; }
poll 60 told || fail "no 'could not load' on standard error after Ctrl+R"
reload_told() { grep -A1 "^could not load .*/kept.vx$" "$1" | grep -qx "could not open file"; }
poll 60 reload_told "$work/out" || fail "the reason is not given"
poll 60 reload_told "$appdata/log.txt" || fail "the failed reload is not in log.txt"
[ "$(fullscreens)" = $((before + 1)) ] || fail "Alt+Enter held made the window fullscreen $(($(fullscreens) - before)) times"
poll 60 sized 800x600 || fail "Alt+Enter held left the window at $(geometry)"
# Let go, a new press makes it a window again.
key alt+Return
poll 60 sized "$windowed" || fail "a new Alt+Enter did not make a window again: $(geometry)"
kill -0 "$pid" || fail "the player ended"
end_child "$pid"
pid=""

# ---- Ctrl+R of a cart whose file now has a syntax error: the report whole,
# wrapped at spaces, from the top of a cleared page, not over the last frame ----
cart_text() { printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' "$1"; }
cart_text 'printh("reloads runs") function _draw() cls(2) print("frame", 70, 100) end' > "$work/reloads.vx"
start reloads.vx -home "$appdata/" -desktop "$work/desktop/"
poll 120 grep -qx "reloads runs" "$work/out" || fail "reloads.vx did not run"
cart_text 'x = = "a source line long enough to wrap on the console"' > "$work/reloads.vx"
key ctrl+r
poll 60 grep -q "^syntax error line 1 (tab 0)$" "$work/out" || fail "no syntax error on standard error after Ctrl+R"
expect reload_syntax_error
end_child "$pid"
pid=""

# ---- A cart that cannot be loaded: said, and the head cart runs ----
# A new home; no desktop folder is named and HOME has none yet.
start missing.vx -home "$work/appdata2/"
poll 60 grep -q "^Could not load missing.vx" "$work/out" || fail "no 'Could not load' on standard error"
expect title
# Ctrl+M mutes, and its M never presses X (which would start the game),
# also when Ctrl is let go first.
xdotool windowfocus --sync "$window" 2> /dev/null || true
xdotool keydown ctrl keydown m
sleep 0.3
xdotool keyup ctrl
sleep 0.3
xdotool keyup m
expect title
# F6 held for a second saves one screenshot, in the desktop folder it makes.
xdotool keydown F6
poll 60 bash -c "ls '$HOME/Desktop/'*.png" > /dev/null 2>&1 || fail "no screenshot in a new ~/Desktop"
sleep 1  # held on, for auto-repeats that must not save again
xdotool keyup F6
expect title
shots=$(find "$HOME/Desktop" -name '*.png' | wc -l)
[ "$shots" = 1 ] || fail "one press of F6 saved $shots screenshots"
# Quit from the menu: config.txt keeps the sound muted.
hold p expect menu 23 43 104 84
key Up
expect menu_quit 23 43 104 84
key z
poll 60 bash -c "! kill -0 $pid" || fail "quit did not end the player"
wait "$pid" || fail "quit ended with status $?"
pid=""
grep -q "^sound_volume 0" "$work/appdata2/config.txt" || fail "Ctrl+M did not mute"
echo "ok"
