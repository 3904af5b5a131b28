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
