# Sourced by the shell tests that wait for a program to reach a state.
poll() {  # poll SECONDS COMMAND...: true once the command succeeds, false after SECONDS
    local end=$((SECONDS + $1))
    shift
    while [ "$SECONDS" -lt "$end" ]; do
        if "$@" 2> /dev/null; then return 0; fi
        sleep 0.1
    done
    "$@" 2> /dev/null
}

# exited PID: the program has ended, also one its parent (a tracer that
# waits out a delayed call, say) has not yet taken.
exited() { [[ "$(ps -o stat= -p "$1" 2> /dev/null || echo Z)" == Z* ]]; }

# end_child PID: asks a program started with & to end and waits until it has,
# killing it after a minute. A player still saving its settings as it ends
# would otherwise write into a folder the test is removing.
end_child() {
    kill "$1" 2> /dev/null || return 0
    poll 60 bash -c "! kill -0 $1" || kill -KILL "$1" 2> /dev/null || true
    wait "$1" 2> /dev/null || true
}

# work_folder_and_child: $work, a new folder, and $pid, empty; at exit the
# program the test left in $pid is ended (end_child) and $work removed.
work_folder_and_child() {
    work="$(mktemp -d)"
    pid=""
    trap 'if [ -n "$pid" ]; then end_child "$pid"; fi; rm -rf "$work"' EXIT
}
