#!/usr/bin/env bash
# The player starts, logs and ends cleanly, headless and with the dummy
# drivers, writing its log and settings in the per-user data folder.
set -euo pipefail
build="$1"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT
export SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy

for options in "-x" ""; do
    # shellcheck disable=SC2086
    HOME="$home" timeout 60 "$build/vemox" $options
    data="$home/.morvanix/vemo-x"
    grep -qx "mebo_init" "$data/log.txt"
    grep -qx "  mebo_items_created: 0" "$data/log.txt"
    tail -n 1 "$data/log.txt" | grep -qx "ok"
    grep -q "^sessions [12] " "$data/config.txt"
done
# The sessions count survives between runs.
grep -q "^sessions 2 " "$data/config.txt"

# A home folder given on the command line takes the log and settings.
HOME="$home" timeout 60 "$build/vemox" -home "$home/elsewhere" -x
test -s "$home/elsewhere/log.txt"
test -s "$home/elsewhere/config.txt"
echo "ok"
