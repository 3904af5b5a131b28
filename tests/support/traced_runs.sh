# Sourced by the shell tests that count the system calls of a run under
# strace: cart_runs.sh, and the test skipped (status 77) without strace or
# under an emulator, whose own calls would be counted.
if ! command -v strace > /dev/null || ! strace -o /dev/null true 2> /dev/null; then
    echo "strace is missing or cannot trace here"
    exit 77
fi
. "$(dirname "${BASH_SOURCE[0]}")/cart_runs.sh"
if [ -n "$emu" ]; then
    echo "the emulator's own calls would be counted"
    exit 77
fi
# The leak checker cannot run under a tracer.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# own_calls TRACE CART: the calls of the thread that runs the cart (the one
# that opens the cart file CART first) in a trace of strace -f, one a line. A
# call cut by another thread's line is counted once, and the calls by which
# the thread waits for another or reads the clock are left out: their number
# follows the host's load (another thread's waits, a busy core), not the work.
own_calls() {
    awk -v cart="\"$2\"" '!runner && /open(at|at2)?\(/ && index($0, cart) { runner = $1 } runner && $1 == runner' "$1" |
        grep -vE '^[0-9]+ +(\+\+\+|---|<\.\.\. )' |
        grep -vE '^[0-9]+ +(futex|clock_gettime|clock_nanosleep|nanosleep|sched_yield|poll|ppoll|select|pselect6|epoll_wait|epoll_pwait|wait4|waitid|rt_sigtimedwait)\(' ||
        true
}
