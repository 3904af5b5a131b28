#!/usr/bin/env bash
# A file call a cart makes costs the system calls its work needs, however
# deep the root folder lies: its path is judged below the folder held open,
# never by reading links along the folder's own path, and a reload opens its
# file once and looks at it no other way. Each cart makes one call an update;
# what the cart's thread makes in a run of it beyond an empty cart's run,
# over the calls made, is held to a bound, whatever the load of the host.
# Skipped without strace.
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/traced_runs.sh"
frames=200
cart empty.vx 'function _update() end'
cart mkdir.vx 'function _update() mkdir("made") end'
cart printh.vx 'function _update() printh("a line", "calls") end'
cart reload.vx 'function _init() cstore(0, 0, 16, "other.vx") end function _update() reload(0, 0, 16, "other.vx") end'
# Every other call asks whether to overwrite, the next one saves.
cart save.vx 'function _update() save("saved") end'

# traced NAME: the calls of a run of NAME.vx, one a line, in $work/NAME.calls.
traced() {
    strace -f -qq -o "$work/$1.calls" "$build/vxrun" "$work/$1.vx" -f "$frames" > /dev/null 2> "$work/$1.err" ||
        fail "$1: the run failed: $(head -c 300 "$work/$1.err")"
}
# The calls of the thread that runs the cart, less its waits (own_calls).
calls() { own_calls "$work/$1.calls" "$work/$1.vx" | wc -l; }
# The program's own path, looked up at start, is no path a cart names.
links() { grep -E ' readlink(at)?\(' "$work/$1.calls" | grep -cv '/proc/self/exe' || true; }

traced empty
base=$(calls empty) base_links=$(links empty)
for kind in mkdir:16 printh:8 reload:20 save:20; do
    name=${kind%%:*} most=${kind##*:}
    traced "$name"
    made=$(($(calls "$name") - base))
    # The first call holds the root open and makes the folders: a few calls once.
    if [ "$made" -gt $((most * frames + 60)) ]; then
        fail "$name: $made system calls for $frames calls, more than $most a call"
    fi
    read_links=$(($(links "$name") - base_links))
    [ "$read_links" -le 0 ] ||
        fail "$name: $read_links links read: $(grep -E ' readlink(at)?\(' "$work/$name.calls" | grep -v /proc/self/exe | head -n 3)"
done

# A reload opens the cart file once to read it.
reads=$(grep -E 'open(at|at2)?\(.*other\.vx"' "$work/reload.calls" | grep -cv 'O_PATH' || true)
# cstore in _init reads and writes the file: a few calls once.
[ "$reads" -le $((frames + 3)) ] || fail "reload: the file opened $reads times to read for $frames reloads"

# Nor does a reload or a cstore look at the file by its path before its
# reader opens it (and looks at what it opened): between the line each
# update prints first and that open, no stat names the file but one made
# below the folder held open (a write's own step, when the reader took the
# new contents of a write not yet done from memory, opening nothing).
cart reload_looks.vx 'function _init() cstore(0, 0, 16, "other.vx") end
function _update() printh("next") reload(0, 0, 16, "other.vx") end'
cart cstore_looks.vx 'function _update() printh("next") cstore(0, 0, 16, "other.vx") end'
for name in reload_looks cstore_looks; do
    traced "$name"
    looks=$(awk '/write.*\(1, .*"next/ { armed = 1 }
        armed && /(stat|statx|lstat|access)[a-z0-9]*\((AT_FDCWD, )?"[^"]*other\.vx"/ { n++ }
        armed && /open(at|at2)?\(.*other\.vx"/ && !/O_PATH/ { armed = 0 }
        END { print n + 0 }' "$work/$name.calls")
    [ "$looks" -eq 0 ] || fail "$name: the file looked at by name $looks times before its reader opened it"
done
[ "$failures" -eq 0 ] && echo ok
exit $((failures > 0))
