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
