#!/usr/bin/env bash
# vxrun ended by a signal does not wait for its temporary home to go: a
# home of many folders takes seconds to remove on a busy disk, so a program
# of its own removes it. The test holds that program back (an `rm` of its
# own first on the search path, which waits to be let go): vxrun ends all
# the same with its home whole, and the home goes once the remover is let
# go. A run that ends by itself has removed its home when it ends.
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"
if [ -n "$emu" ]; then
    echo "signals go to the emulator"
    exit 77
fi

# The remover notes that it started, waits for the file "go" (at most two
# minutes, so that it never outlives a failed test for long), notes its
# arguments and removes.
mkdir -p "$work/bin"
cat > "$work/bin/rm" <<END
#!/usr/bin/env bash
echo started >> "$work/rm.log"
for i in \$(seq 1200); do [ -e "$work/go" ] && break; sleep 0.1; done
echo "\$*" >> "$work/rm.log"
exec "$(command -v rm)" "\$@"
END
chmod +x "$work/bin/rm"
trap 'touch "$work/go"; rm -rf "$work"' EXIT
empty() { [ -z "$(ls -A "$1")" ]; }
remover_started() { grep -sq started "$work/rm.log"; }

cart spin.vx 'printh("spinning") function _update() end'
mkdir -p "$work/term"
PATH="$work/bin:$PATH" TMPDIR="$work/term" "$build/vxrun" "$work/spin.vx" -f 10000000 > "$work/out" 2> "$work/err" &
pid=$!
poll 120 started "$work/out" || fail "the cart did not start"
home="$(echo "$work"/term/vemox-run.*)"
mkdir -p "$home"/many/{1..1000}
kill -TERM "$pid"
poll 120 gone "$pid" || fail "still running after SIGTERM"
status=0
wait "$pid" || status=$?
[ "$status" -eq $((128 + 15)) ] || fail "status $status after SIGTERM"
poll 120 remover_started || fail "no remover was started"
[ -d "$home/many/1000" ] || fail "the home was removed before vxrun ended"
touch "$work/go"
poll 120 empty "$work/term" || fail "the home was left behind: $(ls "$work/term")"
grep -sqxF -- "-rf -- $home" "$work/rm.log" || fail "the remover was given: $(tail -1 "$work/rm.log" 2> /dev/null)"

# An ordinary end removes the home itself, folders the cart made included.
rm -f "$work/rm.log"
cart folders.vx 'for i=1,50 do mkdir("d"..i) end'
mkdir -p "$work/end"
PATH="$work/bin:$PATH" TMPDIR="$work/end" "$build/vxrun" "$work/folders.vx" -f 5 > /dev/null 2>&1 || fail "the run failed"
empty "$work/end" || fail "an ordinary end left its home: $(ls "$work/end")"
[ ! -e "$work/rm.log" ] || fail "an ordinary end started a remover"
exit $((failures > 0))
