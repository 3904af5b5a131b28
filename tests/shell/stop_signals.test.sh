#!/usr/bin/env bash
# Every signal that ends a run ends vxrun and "vemox -x" whatever the cart
# does, also while it spins inside a native call, while printh waits on a
# full pipe ("| sleep 600") and while a GIF is being written (the unfinished
# file is removed): the status is non-zero and vxrun's temporary folder is
# gone. So does a closed pipe on standard output ("| head -1"). A hang-up,
# interrupt or quit the run was started to ignore (nohup, a background job)
# stays ignored.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"
ulimit -c 0  # SIGQUIT would leave a core file
empty() { [ -z "$(ls -A "$1")" ]; }

# Each cart says it started, then never returns.
printf 'printh("spinning") while true do end\n' > "$work/loop.lua"
printf 'printh("spinning") t=setmetatable({},{__tostring=function() while true do end end}) print(t)\n' \
    > "$work/tostring.lua"
printf 'printh("spinning") c=cocreate(function() while true do end end)\n%s\n' \
    'printh(setmetatable({},{__tostring=function() coresume(c) end}))' > "$work/coroutine.lua"
# This one prints a line every frame, for ever.
printf 'function _update() printh("frame") end\n' > "$work/frames.lua"

# ended NAME PID DIR WANT: waits for the run to end after a signal; WANT is
# its status, or "any" for any but 0. Its temporary folder must empty (a
# program of its own removes vxrun's home after a signal).
ended() {
    local name="$1" pid="$2" dir="$3" want="$4"
    if ! poll 120 gone "$pid"; then
        fail "$name: still running"
        kill -KILL "$pid" 2> /dev/null || true
    fi
    local status=0
    wait "$pid" 2> /dev/null || status=$?
    if [ "$want" = any ]; then
        [ "$status" -ne 0 ] || fail "$name: status 0"
    else
        [ "$status" -eq "$want" ] || fail "$name: status $status, not $want"
    fi
    poll 120 empty "$dir/tmp" || fail "$name: left $(ls -A "$dir/tmp") behind"
    if grep -aqE 'Sanitizer|: runtime error:' "$dir/err"; then
        fail "$name: sanitizer report"
        grep -aE 'Sanitizer|: runtime error:' "$dir/err" | head -n 5 >&2
    fi
}

# one NAME SIGNAL PROGRAM...: runs the program, signals it once the cart spins.
# A background job of a script ignores SIGINT and SIGQUIT: the program starts
# with every signal at its default, as from a terminal.
one() {
    local name="$1-$2" signal="$2" dir="$work/$1-$2"
    shift 2
    mkdir -p "$dir/tmp"
    TMPDIR="$dir/tmp" env --default-signal $emu "$@" > "$dir/out" 2> "$dir/err" &
    local pid=$!
    if ! poll 120 started "$dir/out"; then
        fail "$name: the cart did not start"
        kill -KILL "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
        return
    fi
    kill "-$signal" "$pid"
    ended "$name" "$pid" "$dir" any
}

# piped NAME PROGRAM...: runs the program into "head -1", which closes the
# pipe after the first line.
piped() {
    local name="$1-PIPE" dir="$work/$1-PIPE"
    shift
    mkdir -p "$dir/tmp"
    mkfifo "$dir/pipe"
    TMPDIR="$dir/tmp" $emu "$@" > "$dir/pipe" 2> "$dir/err" &
    local pid=$!
    timeout 120 head -1 < "$dir/pipe" > "$dir/out" || fail "$name: no first line"
    ended "$name" "$pid" "$dir" $((128 + 13))
}

for cart in loop tostring coroutine; do
    for signal in TERM INT; do
        one "vxrun-$cart" "$signal" "$build/vxrun" "$work/$cart.lua" -f 10000000
        one "vemox-$cart" "$signal" "$build/vemox" -x "$work/$cart.lua"
    done
done
for signal in HUP QUIT USR1; do
    one vxrun "$signal" "$build/vxrun" "$work/loop.lua" -f 10000000
    one vemox "$signal" "$build/vemox" -x "$work/loop.lua"
done
piped vxrun "$build/vxrun" "$work/frames.lua" -f 10000000
piped vemox "$build/vemox" -x "$work/frames.lua"

# full_pipe NAME PROGRAM...: the program's standard output is a pipe that
# nobody reads; once the cart waits to write there, SIGTERM ends the run.
full_pipe() {
    local name="$1-full-pipe" dir="$work/$1-full-pipe" reader
    shift
    mkdir -p "$dir/tmp"
    mkfifo "$dir/pipe"
    sleep 600 < "$dir/pipe" &
    reader=$!
    TMPDIR="$dir/tmp" "$@" > "$dir/pipe" 2> "$dir/err" &
    local pid=$!
    # Some thread of it in write(1, ...) or poll().
    writing() { grep -qE '^(1 0x1|7) ' /proc/"$1"/task/*/syscall; }
    if poll 120 writing "$pid"; then
        kill -TERM "$pid"
        ended "$name" "$pid" "$dir" any
    else
        fail "$name: never waited on the pipe"
        kill -KILL "$pid" 2> /dev/null || true
    fi
    kill "$reader" 2> /dev/null || true
    wait "$reader" 2> /dev/null || true
}
# Signals and /proc are the emulator's there.
if [ -z "$emu" ]; then
    printf 's="x" for i=1,12 do s..=s end while true do printh(s) end\n' > "$work/flood.lua"
    full_pipe vxrun "$build/vxrun" "$work/flood.lua" -f 10000000
    full_pipe vemox "$build/vemox" -x "$work/flood.lua"
fi

# A GIF of 240 frames at the largest scale, asked for once the ring holds
# them, takes seconds to write; SIGTERM as it starts abandons it. The signal
# comes as the GIF's second write (its first frame) starts: sent from
# outside once the file shows, it could come after the last frame on a busy
# machine. Without strace the case is left out.
printf '%s\n' 'n=0 function _update() n+=1 if n==241 then extcmd("video",8) end end' \
    'function _draw() cls(n%16) circfill(64,64,n%64,7) end' > "$work/gif.lua"
dir="$work/gif"
mkdir -p "$dir/tmp" "$dir/desk"
if command -v strace > /dev/null && strace -o /dev/null true 2> /dev/null; then
    # The first GIF in an empty desktop folder; frames enough for it, not
    # for ever, so that a signal that never came ends in a GIF left.
    gif="$(cd "$dir/desk" && pwd -P)/vemox_0.gif"
    TMPDIR="$dir/tmp" strace -f -qq -o /dev/null -P "$gif" -e trace=write -e inject=write:signal=TERM:when=2 \
        $emu "$build/vxrun" "$work/gif.lua" -f 1000 --desktop "$dir/desk/" > "$dir/out" 2> "$dir/err" &
    ended gif "$!" "$dir" any
    [ -z "$(ls -A "$dir/desk")" ] || fail "gif: left $(ls -A "$dir/desk") behind"
else
    echo "gif: left out, strace cannot trace here"
fi

# ignored SIGNAL: started with the signal ignored (nohup for a hang-up, a
# background job for the others), the signal sent first does not count, and
# the run ends by the SIGTERM after it.
ignored() {
    local signal="$1" dir="$work/ignored-$1"
    mkdir -p "$dir/tmp"
    (trap '' "$signal" && TMPDIR="$dir/tmp" exec $emu "$build/vxrun" "$work/loop.lua" -f 10000000) \
        > "$dir/out" 2> "$dir/err" &
    local pid=$!
    if ! poll 120 started "$dir/out"; then
        fail "ignored $signal: the cart did not start"
        kill -KILL "$pid" 2> /dev/null || true
        wait "$pid" 2> /dev/null || true
        return
    fi
    kill "-$signal" "$pid"
    kill -TERM "$pid"
    ended "ignored-$signal" "$pid" "$dir" $((128 + 15))
}
for signal in HUP INT QUIT; do ignored "$signal"; done
exit $((failures > 0))
