#!/usr/bin/env bash
# Where a cart's screenshots go under -x: a -desktop folder is made with the
# folders above it that are missing; a screenshot that cannot be saved is
# told once, with its file and the reason, in log.txt, or on standard error
# when log.txt cannot be written either. A cart saved as a picture with code
# too big for one is told in log.txt, and one saved over a file asks on
# standard output.
set -euo pipefail
build="$1"
emu="${VEMOX_EMULATOR:-}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

fail() {
    echo "save failures: $*" >&2
    cat "$work/err" >&2 2> /dev/null || true
    exit 1
}

cart="$work/shots.vx"
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nfor i=1,100 do extcmd("screen") end\n' > "$cart"
run() { timeout 120 $emu "$build/vemox" -x "$cart" "$@" > /dev/null 2> "$work/err" || fail "-x $* failed"; }

# A nested folder that is not there yet: one screenshot of the hundred asked for.
run -home "$work/home/" -desktop "$work/new/nested/desk/"
[ "$(ls "$work/new/nested/desk/")" != "" ] || fail "no screenshot in the nested -desktop folder"
name="$(ls "$work/new/nested/desk/")"
[ "${name%_000.png}" != "$name" ] || fail "not one screenshot: $name"

# A desktop below a plain file cannot be made: the folder and its reason are given.
printf 'x' > "$work/plain"
shot="$work/plain/desk/$name"
reason="save_png_screenshot: could not write $shot: could not make the folder $work/plain/desk/: Not a directory"

# With a log: the reason is there once, and not on standard error.
run -home "$work/home/" -desktop "$work/plain/desk/"
[ "$(grep -cxF "$reason" "$work/home/log.txt")" = 1 ] || fail "log.txt does not say why once"
! grep -qF "$shot" "$work/err" || fail "standard error names the file though log.txt does"

# Without one (a folder where log.txt would be): one line on standard error.
mkdir -p "$work/nolog/log.txt"
run -home "$work/nolog/" -desktop "$work/plain/desk/"
[ "$(grep -cxF "$reason" "$work/err")" = 1 ] || fail "standard error does not say why once"

# A cart saving itself as a picture when its code, compressed, is too big
# for one: no file, and log.txt names the file and why, once.
code="$(awk 'BEGIN { x = 12345; s = ""; a = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+/"
    for (i = 0; i < 40000; i++) { x = (x * 69069 + 1) % 4294967296; s = s substr(a, int(x / 65536) % 64 + 1, 1) }
    print s }')"
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n-- %s\nsave("b.vx.png")\n' "$code" > "$cart"
run -home "$work/big/"
[ ! -e "$work/big/carts/b.vx.png" ] || fail "a picture cart saved with code too big for one"
why="compressed code is [0-9]* bytes, too big for a picture (15616 at most)"
said="$(grep -c "^save: could not write $work/big/carts/b.vx.png: $why\$" "$work/big/log.txt" || true)"
[ "$said" = 1 ] || fail "log.txt does not say once why b.vx.png was not saved"

# A cart saving over a file under -x: the question the console asks reaches
# standard output in its place among the cart's lines, and log.txt names
# the file as not saved. The cart's next save is the answer yes.
printf 'vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n' \
    'save("twice") printh("one") save("twice") printh("two") save("twice") printh("three")' > "$cart"
timeout 120 $emu "$build/vemox" -x "$cart" -home "$work/twice/" > "$work/out" 2> "$work/err" || fail "-x twice failed"
[ "$(tr '\n' '|' < "$work/out")" = "RUNNING: $cart|one|file already exists|overwrite? [y/n]|two|three|" ] ||
    fail "standard output: $(tr '\n' '|' < "$work/out")"
said="save: could not write $work/twice/carts/twice.vx: file already exists (overwrite? asked)"
[ "$(grep -cxF "$said" "$work/twice/log.txt")" = 1 ] || fail "log.txt does not say once that twice.vx was not saved"
echo "ok"
