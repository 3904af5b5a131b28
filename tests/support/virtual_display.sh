# Sourced by the tests that drive the player on a virtual X display.

# native_runs_only: skips the test (status 77) under an emulator, where keys
# pressed for a few frames are missed by a player it slows down.
native_runs_only() {
    if [ -n "${VEMOX_EMULATOR:-}" ]; then
        echo "skipped: an interactive run under an emulator"
        exit 77
    fi
}

# on_virtual_display SCRIPT BUILD PHASE TOOL...: in the first phase (PHASE is
# not --inner), skips the test (status 77) when xvfb-run or a named tool is
# missing, else runs SCRIPT again as the inner phase on a display of its own
# and ends with its status. In the inner phase it returns at once.
on_virtual_display() {
    local script="$1" build="$2" phase="$3" tool
    shift 3
    [ "$phase" = --inner ] && return 0
    for tool in xvfb-run "$@"; do
        if ! command -v "$tool" > /dev/null; then
            echo "skipped: $tool is not installed"
            exit 77
        fi
    done
    # -noreset: a server resets whenever its last client leaves (a player or an
    # xdotool call), and a player starting just then may find no display.
    exec timeout 540 xvfb-run -a -s "-screen 0 800x600x24 -noreset" bash "$script" "$build" --inner
}

# ends_as_closed NAME PID APPDATA STILL: waits for the player PID to end (STILL
# says what one still running means), then fails (the test's `fail`) unless
# it ended as its window's close ends it: status 0, its settings written in
# APPDATA/config.txt and the shutdown lines in its log.txt. Needs poll.sh.
ends_as_closed() {
    local name="$1" pid="$2" appdata="$3" still="$4" status=0
    if poll 120 bash -c "! kill -0 $pid"; then
        wait "$pid" || status=$?
    else
        status="none: $still"
        end_child "$pid"
    fi
    [ "$status" = 0 ] || fail "$name: status $status"
    grep -q "^sessions 1" "$appdata/config.txt" 2> /dev/null || fail "$name: config.txt not written"
    { grep -qx "mebo_exit" "$appdata/log.txt" && [ "$(tail -n 1 "$appdata/log.txt")" = ok ]; } ||
        fail "$name: log.txt has no shutdown lines: $(tail -n 3 "$appdata/log.txt" 2> /dev/null)"
}
