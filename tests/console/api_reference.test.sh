#!/usr/bin/env bash
# README's reference of the cart functions is the one api_reference prints
# from the cart API table: a row added or changed without README made anew
# fails here. The reference has a row for each form of a call, with the
# arguments the table gives and words on what it does, the header chunk's
# own functions, and no name a cart's code does not call; made into a file, it takes the place of what
# stood between the markers and leaves the rest.
set -euo pipefail
build="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
. "$root/tests/support/cart_runs.sh"

status=0
$emu "$build/api_reference" "$root/README.md" > "$work/readme" 2> "$work/err" || status=$?
[ "$status" -eq 0 ] || fail "api_reference README.md ended with status $status: $(head -c 400 "$work/err")"
if [ "$status" -eq 0 ] && ! cmp -s "$root/README.md" "$work/readme"; then
    fail "README's cart functions differ from console/api_table.h; make them anew with
  $build/api_reference README.md > README.new && mv README.new README.md
$(diff "$root/README.md" "$work/readme" | head -n 20)"
fi

$emu "$build/api_reference" > "$work/reference" 2> "$work/err" || fail "api_reference: $(head -c 400 "$work/err")"
# A row for each of these calls, each with its words.
calls=(
    'spr(n, x, y [, w, h [, flip_x [, flip_y]]])'
    'sfx(n [, channel [, offset [, length]]])'
    'dset(i, v)'
    'cstore([dest, src, len [, filename]])'
    'btn()'
    'btn(b [, p])'
    'add(t, v [, i])'
    'tostring(v)'
    'menuitem(index, label, callback)'
    'foreach(c, f)'
    'ls([filter])'
    'dir([filter])'
)
for call in "${calls[@]}"; do
    grep -qF -- "| \`$call\` | " "$work/reference" || fail "the reference has no row for $call"
done
grep -v '^|---|---|$' "$work/reference" | grep -vE '^\| `[a-z_0-9]+\(.*\)` \| [^|]*[a-z][^|]* \|$' | grep -vxF '| call | what it does |' |
    head -n 5 > "$work/bare_rows" || true
[ ! -s "$work/bare_rows" ] || fail "rows without words: $(cat "$work/bare_rows")"
# Of two names of one function, one has the words, the other points to it;
# no row points to itself or to another that points.
grep -qxF '| `dir([filter])` | the same as `ls` |' "$work/reference" || fail "dir is not the same as ls"
grep -qF '| `mapdraw(cel_x, cel_y, sx, sy [, cel_w, cel_h [, layers]])` | the same as `map` |' "$work/reference" ||
    fail "mapdraw is not the same as map"
! grep -q '^| `ls(.*the same as' "$work/reference" || fail "ls points away from its own words"
awk -F'`' '/^\| `/ { split($2, call, "("); if ($3 ~ /the same as $/) to[call[1]] = $4; else worded[call[1]] = 1 }
    END { for (name in to) if (!(to[name] in worded)) print name " points to " to[name] }' "$work/reference" > "$work/astray"
[ ! -s "$work/astray" ] || fail "rows that point to no words: $(head -n 5 "$work/astray")"
for name in _menuitem __print __refund_cpu__ _mainloop; do
    ! grep -qF "| \`$name(" "$work/reference" || fail "the reference names $name, which a cart does not call"
done

# Made into a file: the lines between the markers give way, the rest stays.
printf 'before\n<!-- cart functions: here -->\nold line\n<!-- end of cart functions -->\nafter\n' > "$work/doc.md"
{ printf 'before\n<!-- cart functions: here -->\n'; cat "$work/reference"
  printf '<!-- end of cart functions -->\nafter\n'; } > "$work/doc.want"
$emu "$build/api_reference" "$work/doc.md" > "$work/doc.out" 2> "$work/err" || fail "api_reference doc.md: $(head -c 400 "$work/err")"
cmp -s "$work/doc.want" "$work/doc.out" || fail "doc.md made anew: $(diff "$work/doc.want" "$work/doc.out" | head -n 10)"

printf 'no markers\n' > "$work/bare.md"
status=0
$emu "$build/api_reference" "$work/bare.md" > "$work/out" 2> "$work/err" || status=$?
[ "$status" -eq 1 ] || fail "a file without markers ended with status $status"
grep -q 'no lines' "$work/err" || fail "a file without markers: $(head -c 300 "$work/err")"
exit $((failures > 0))
