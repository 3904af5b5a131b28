# Sourced by the shell tests that run carts without a window: the emulator of
# cross builds, a work folder removed at the end that also holds HOME, SDL's
# dummy drivers, and `cart NAME CODE` to write a text cart there.
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
. "$(dirname "${BASH_SOURCE[0]}")/home_folders.sh"
home_folders_in "$work/home"
mkdir -p "$HOME"

cart() {  # cart NAME CODE: a text cart
    printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' "$2" > "$work/$1"
}

# For tests that go through several runs and report every failure at the
# end with `exit $((failures > 0))`.
failures=0
fail() {
    echo "$*" >&2
    failures=$((failures + 1))
}
# For carts that print "spinning" once they are under way.
started() { grep -q spinning "$1"; }
gone() { ! kill -0 "$1" 2> /dev/null; }

# spins_then_ends NAME FRAMES SECONDS: vxrun ($build/vxrun) runs the spinning
# cart NAME.vx for FRAMES frames within SECONDS and ends well; started again,
# it ends on SIGTERM while it spins; neither run has a sanitizer report.
# Needs poll.sh.
spins_then_ends() {
    local name="$1" frames="$2" seconds="$3" dir="$work/$1" status=0
    mkdir -p "$dir"
    timeout "$seconds" $emu "$build/vxrun" "$work/$name.vx" -f "$frames" > "$dir/out" 2> "$dir/err" || status=$?
    [ "$status" -eq 0 ] || fail "$name: $frames frames ended with status $status: $(head -c 300 "$dir/err")"
    started "$dir/out" || fail "$name: the cart never spun"

    ends_on_term "$name" "$dir/out2" "$dir/err2" "$build/vxrun" "$work/$name.vx" -f 10000000
    if grep -aqE 'Sanitizer|: runtime error:' "$dir/err" "$dir/err2"; then
        fail "$name: sanitizer report"
        grep -aE 'Sanitizer|: runtime error:' "$dir/err" "$dir/err2" | head -n 5 >&2
    fi
}

# ends_on_term NAME OUT ERR PROGRAM...: starts the program with its output in
# OUT and ERR and, once its cart spins, sends SIGTERM and waits until it has
# ended. Needs poll.sh.
ends_on_term() {
    local name="$1" out="$2" err="$3" pid
    shift 3
    $emu "$@" > "$out" 2> "$err" &
    pid=$!
    if ! poll 120 started "$out"; then
        fail "$name: the cart did not start"
        kill -KILL "$pid" 2> /dev/null || true
    else
        kill -TERM "$pid"
        if ! poll 120 gone "$pid"; then
            fail "$name: still running after SIGTERM"
            kill -KILL "$pid" 2> /dev/null || true
        fi
    fi
    wait "$pid" 2> /dev/null || true
}
