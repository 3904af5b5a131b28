#!/usr/bin/env bash
# The console's commands called by carts run without a window (vxrun and
# vemox -x): the folders stay below the root, a headless save is kept inside
# it, help says nothing while a cart runs, printh refuses bad log names, the
# installers fail without harm.
set -euo pipefail
build="$1"
vxrun="$build/vxrun"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
status() { set +e; "$@" > "$work/out" 2> "$work/err"; echo $? > "$work/status"; set -e; cat "$work/status"; }

cart folders.vx "cd('..') cd('nothere') mkdir('d') cd('d') cd('/') cd('../../x') help()
save('../../../../escaped') save('game') printh('end')"
test "$(status $emu "$vxrun" "$work/folders.vx")" = 0
expected='cd: failed
directory not found
/d/
/
cd: failed
save: outside the root folder
saved game.vx'
if [ "$(cat "$work/err")" != "$expected" ]; then
    echo "console lines:" >&2
    cat "$work/err" >&2
    exit 1
fi
test "$(cat "$work/out")" = end

cart badlog.vx "printh('hi', 'Log') printh('not reached')"
test "$(status $emu "$vxrun" "$work/badlog.vx")" = 1
grep -q "printh: bad log file name" "$work/err"
test ! -s "$work/out"
# The installers on the player's own data.pod, which holds carts where they
# look for pods: they report it and the cart goes on.
cart install.vx "install_demos() install_games() printh('after')"
test "$(status $emu "$build/vemox" -home "$work/app/" -x "$work/install.vx")" = 0
grep -qx after "$work/out"
echo ok
