#!/usr/bin/env bash
# The player with its window, on a virtual X display: a word after a number
# option that is no number is the cart, which runs, and one line on standard
# error names the option and the word; an option the player does not know
# takes no value and is named the same way; config.txt keeps the volume on. A hang-up (its terminal closed) ends
# the player as SIGTERM does: status 0, config.txt written, also while the
# cart loops inside a native call that never returns (SIGTERM and SIGINT are
# the player's own, not turned into a quit between frames); started to
# ignore hang-ups (nohup), it goes on. TERM, INT or HUP from the first
# instant of start-up ends it the same way. Every wait polls for the state
# it needs.
# Skipped where xvfb-run or xdotool is missing.
set -euo pipefail
build="$(cd "$1" && pwd)"
emu="${VEMOX_EMULATOR:-}"
. "$(cd "$(dirname "$0")/.." && pwd)/support/virtual_display.sh"
on_virtual_display "$0" "$build" "${2:-}" xdotool

. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"
work_folder_and_child
# Leaks inside the X libraries SDL loads are not ours.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

failures=0
fail() {
    echo "window words: $*" >&2
    failures=$((failures + 1))
}

# It says it ran, then prints a line every frame.
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' \
    'printh("ran") function _update() printh("frame") end' > "$work/game.vx"
game="$work/game.vx"

# start NAME [ignore-hup] ARGS...: the player in a fresh home, until its cart
# runs in its window; false when it does not get there.
start() {
    local name="$1" trap_hup=""
    shift
    if [ "$1" = ignore-hup ]; then
        trap_hup="trap '' HUP;"
        shift
    fi
    export HOME="$work/home-$name"
    appdata="$HOME/.morvanix/vemo-x"
    mkdir -p "$HOME"
    # Emptied here, not only by the redirection in the background job, which
    # may come late on a busy machine: the wait must not find the last run's
    # "ran".
    : > "$work/out"
    : > "$work/err"
    bash -c "$trap_hup"' exec "$@"' _ $emu "$build/vemox" "$@" > "$work/out" 2> "$work/err" &
    pid=$!
    poll 120 bash -c "grep -qx ran '$work/out' || ! kill -0 $pid" || true
    if ! grep -qx ran "$work/out"; then
        local ended="still running"
        if ! kill -0 "$pid" 2> /dev/null; then
            ended=0
            wait "$pid" || ended=$?
            ended="ended with status $ended"
            pid=""
        fi
        fail "$name: the cart did not run ($ended): $(cat "$work/err")"
        tail -5 "$appdata/log.txt" >&2 2> /dev/null || true
    elif ! poll 60 xdotool search --onlyvisible --pid "$pid" > /dev/null; then
        fail "$name: no window"
    else
        return 0
    fi
    end_child "$pid"
    pid=""
    return 1
}

# finish: waits for the player to end; its status in $status.
finish() {
    poll 120 bash -c "! kill -0 $pid" || kill -KILL "$pid"
    status=0
    wait "$pid" || status=$?
    pid=""
}

kept() { sed -n "s/^$1 \\([^ ]*\\).*/\\1/p" "$appdata/config.txt" 2> /dev/null || true; }

# arguments | what standard error's one line says
cases=(
    "-windowed $game|-windowed wants a whole number, not \"$game\""
    "-gif_len $game|-gif_len wants a whole number from 0 to 120, not \"$game\""
    "-h $game|-h is not an option: the options are in README.md"
    "-fullscreen $game|-fullscreen is not an option: left out"
)
n=0
for c in "${cases[@]}"; do
    IFS='|' read -r arguments want_said <<< "$c"
    n=$((n + 1))
    # shellcheck disable=SC2086
    if start "words-$n" $arguments; then
        kill -TERM "$pid"
        finish
        [ "$status" = 0 ] || fail "$arguments: status $status"
        [ "$(wc -l < "$work/err")" = 1 ] && grep -qF -- "$want_said" "$work/err" ||
            fail "$arguments: standard error says: $(cat "$work/err")"
        [ "$(kept sound_volume)" = 256 ] || fail "$arguments: sound_volume '$(kept sound_volume)' kept"
    fi
done

# A hang-up ends the player as SIGTERM does, also while the cart loops in one
# slice, inside a native call.
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' \
    'printh("ran") t=setmetatable({},{__tostring=function() while true do end end}) print(t)' > "$work/loop.vx"
for cart in "$game" "$work/loop.vx"; do
    for signal in TERM HUP; do
        what="$signal to $(basename "$cart")"
        if start "signal-$signal-$(basename "$cart")" -windowed 1 "$cart"; then
            kill "-$signal" "$pid"
            finish
            [ "$status" = 0 ] || fail "$what: status $status"
            [ "$(kept sessions)" = 1 ] || fail "$what: config.txt not written"
        fi
    done
done

# A stop signal from the first instant ends the player as one sent later
# does: status 0, config.txt written. It is sent as soon as the player's
# program runs (started with the signal blocked, so that it waits however
# early it came, before the program could take any), and as start-up reaches
# each of its steps that takes time (starting SDL, the video, the window, the
# sound: the log says so). Where the signal lands within a step is left to
# chance; the outcome must not depend on it.
if [ -z "$emu" ] && env --block-signal=TERM true 2> /dev/null; then
    # as_soon_as SECONDS COMMAND...: true once the command succeeds, trying
    # again at once (poll waits between tries).
    as_soon_as() {
        local end=$((SECONDS + $1))
        shift
        until "$@" 2> /dev/null; do [ "$SECONDS" -lt "$end" ] || return 1; done
    }
    running_player() { [ "$(readlink "/proc/$pid/exe")" = "$build/vemox" ]; }
    for moment in exec mebo_system_init mebo_video_init mebo_set_screen mebo_sound_init; do
        for signal in TERM INT HUP; do
            what="$signal at $moment"
            home="$work/early-$moment-$signal"
            mkdir -p "$home"
            # As from a terminal: a background job of a script ignores SIGINT.
            how=(--default-signal=INT,HUP)
            [ "$moment" != exec ] || how+=(--block-signal=TERM,INT,HUP)
            env "${how[@]}" "$build/vemox" -windowed 1 -home "$home/" > "$work/out" 2> "$work/err" &
            pid=$!
            if [ "$moment" = exec ]; then
                as_soon_as 60 running_player || fail "$what: the player did not start"
            else
                as_soon_as 120 grep -q "^ *$moment" "$home/log.txt" || fail "$what: the log never said $moment"
            fi
            kill "-$signal" "$pid"
            finish
            [ "$status" = 0 ] || fail "$what: status $status"
            grep -q '^sessions 1' "$home/config.txt" 2> /dev/null || fail "$what: config.txt not written"
        done
    done
fi

# Started to ignore hang-ups, the player draws frames after one. The signal is
# dropped as it is sent, so the frames after it show it was not taken.
if start nohup ignore-hup -windowed 1 "$game"; then
    kill -HUP "$pid"
    frames="$(grep -c frame "$work/out" || true)"
    poll 120 bash -c "[ \"\$(grep -c frame '$work/out')\" -gt $((frames + 2)) ] || ! kill -0 $pid" || true
    kill -0 "$pid" 2> /dev/null || fail "nohup: a hang-up ended the player"
    kill -TERM "$pid"
    finish
fi
exit $((failures > 0))
