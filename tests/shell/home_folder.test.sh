#!/usr/bin/env bash
# Where the per-user folder cannot be made, one line on standard error gives
# the real reason and the run goes on: a home (HOME or -home) in a folder
# that refuses writing says "Permission denied"; a HOME that is not there is
# named as such. Without HOME the home is the account's in the password
# database, not the current folder, which stays empty. A -home whose folders
# above are missing is made with them, as the desktop folder is. The runs are made as an account that is not the tester's (a user
# namespace of its own: the overflow user, whose home, "/nonexistent" on
# most systems, is never there); skipped where such a namespace cannot be
# made, or where that account's home exists (a run would write there). A
# screenshot under a home that refuses writing names the desktop folder that
# could not be made and why. Under a HOME that is not there nothing is
# made: a screenshot and a GIF a cart asks for are refused, and standard
# error says why.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"

cart pictures.vx 'function _update() f=(f or 0)+1 if f==3 then extcmd("screen") end
if f==6 then extcmd("video") printh("ran") stop() end end'
status=0
(cd "$work" && exec env HOME="$work/missing" timeout 60 $emu "$build/vemox" -x "$work/pictures.vx") \
    > "$work/out" 2> "$work/err" || status=$?
grep -qx ran "$work/out" || fail "missing HOME, pictures: status $status, the cart did not run: $(cat "$work/err")"
for want in "vemo-x: no home folder: nothing kept ($work/missing does not exist" \
    "save_png_screenshot: could not write $work/missing/Desktop/vemox_000.png: no home folder ($work/missing does not exist)" \
    "save_gif: could not write $work/missing/Desktop/vemox_0.gif: no home folder ($work/missing does not exist)"; do
    grep -qF "$want" "$work/err" || fail "missing HOME, pictures: standard error lacks '$want': $(cat "$work/err")"
done
[ ! -e "$work/missing" ] || fail "missing HOME, pictures: made $(find "$work/missing")"

if ! unshare -U true 2> /dev/null; then
    echo "skipped: no user namespace"
    [ "$failures" = 0 ] && exit 77 || exit 1
fi
account_home="$(unshare -U sh -c 'getent passwd "$(id -u)"' | cut -d: -f6)"
if [ -z "$account_home" ] || [ -e "$account_home" ]; then
    echo "skipped: the overflow account's home is '$account_home'"
    [ "$failures" = 0 ] && exit 77 || exit 1
fi

cart game.vx 'printh("ran")'
# Its owner may read it, not write in it: the user of the namespace is no
# owner with rights over the files outside it.
mkdir -p "$work/locked"
chmod 555 "$work/locked"

kept="; settings, log and cart data)"
# name | environment | arguments | what standard error says after "vemo-x: " (nothing: no line): the
# words the window shows, then why
cases=(
    "HOME a locked folder|HOME=$work/locked|-x $work/game.vx|home not writable: nothing kept (cannot write in $work/locked/.morvanix/vemo-x/: Permission denied$kept"
    "-home in a locked folder||-home $work/locked/appdata -x $work/game.vx|home not writable: nothing kept (cannot write in $work/locked/appdata/: Permission denied$kept"
    "no HOME|-u HOME|-x $work/game.vx|no home folder: nothing kept ($account_home does not exist$kept"
    "HOME not there|HOME=$work/gone|-x $work/game.vx|no home folder: nothing kept ($work/gone does not exist$kept"
    "-home with missing folders above||-home $work/new/a/b -x $work/game.vx|"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name environment arguments want_said <<< "$c"
    here="$work/run-${name// /_}"
    mkdir -p "$here"
    status=0
    # shellcheck disable=SC2086
    (cd "$here" && exec env $environment timeout 60 unshare -U $emu "$build/vemox" $arguments) \
        > "$work/out" 2> "$work/err" || status=$?
    [ "$status" = 0 ] || fail "$name: status $status"
    grep -qx ran "$work/out" || fail "$name: the cart did not run"
    if [ -n "$want_said" ]; then
        [ "$(cat "$work/err")" = "vemo-x: $want_said" ] || fail "$name: standard error says: $(cat "$work/err")"
    else
        [ ! -s "$work/err" ] || fail "$name: standard error says: $(cat "$work/err")"
    fi
    [ -z "$(ls -A "$here")" ] || fail "$name: wrote $(ls -A "$here") into the current folder"
done

cart shot.vx 'extcmd("screen") printh("ran")'
status=0
(cd "$work" && exec env HOME="$work/locked" timeout 60 unshare -U $emu "$build/vemox" -home "$work/shots/" \
    -x "$work/shot.vx") > "$work/out" 2> "$work/err" || status=$?
[ "$status" = 0 ] && grep -qx ran "$work/out" || fail "screenshot: status $status: $(cat "$work/err")"
want="could not write $work/locked/Desktop/vemox_000.png: could not make the folder $work/locked/Desktop/: Permission denied"
grep -qF "$want" "$work/shots/log.txt" || fail "screenshot: the log says: $(grep -i screenshot "$work/shots/log.txt")"
[ -z "$(ls -A "$work/locked")" ] || fail "wrote into the locked folder"
[ ! -e "$work/gone" ] || fail "made the missing HOME"
[ -f "$work/new/a/b/config.txt" ] || fail "-home with missing folders above: no config.txt in it"
exit $((failures > 0))
