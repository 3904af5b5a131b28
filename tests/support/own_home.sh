#!/usr/bin/env bash
# own_home.sh COMMAND...: runs the command with a fresh empty home of its
# own, removed afterwards, so that a script test and the programs it starts
# never write into the user's home. The command's exit status is kept.
home="$(mktemp -d "${TMPDIR:-/tmp}/vemox-home-XXXXXX")" || exit 1
trap 'rm -rf "$home"' EXIT
. "$(dirname "$0")/home_folders.sh"
home_folders_in "$home"
"$@"
