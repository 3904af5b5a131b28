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
