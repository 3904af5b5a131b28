# Sourced by the shell tests that run carts without a window: the emulator of
# cross builds, a work folder removed at the end that also holds HOME, SDL's
# dummy drivers, and `cart NAME CODE` to write a text cart there.
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy
export HOME="$work/home"
mkdir -p "$HOME"

cart() {  # cart NAME CODE: a text cart
    printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' "$2" > "$work/$1"
}
