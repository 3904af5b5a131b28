#!/usr/bin/env bash
# The carts of docs/carts.md, copied as a reader would copy them, run under
# vxrun without an error; each prints what the guide says it prints, and
# each picture the guide shows is the screen of the cart of its name. The
# guide's table of colours is the palette the console has.
set -euo pipefail
build="$1"
root="$(cd "$(dirname "$0")/../.." && pwd)"
guide="$root/docs/carts.md"
. "$root/tests/support/cart_runs.sh"

# Every indented block that starts with a cart's header line becomes
# cartN.vx; the indented block after a line ending in "prints:" is what the
# cart before it prints, cartN.prints.
mkdir "$work/guide"
awk -v dir="$work/guide" '
    /^    / {
        line = substr($0, 5)
        if (!block) {
            block = 1; kind = ""
            if (line ~ /^vemo-x cartridge/) { n++; kind = "vx" } else if (said) kind = "prints"
            file = dir "/cart" n "." kind
        }
        if (kind != "") print line > file
        next
    }
    /^$/ { if (block && kind == "vx") print "" > file; next }
    { if (block && kind != "") close(file); block = 0; said = /prints:$/ }
' "$guide"
ls "$work/guide"/cart*.vx > /dev/null 2>&1 || { echo "the guide has no carts" >&2; exit 1; }

names=""
for cart in "$work/guide"/cart*.vx; do
    name=$(sed -n 's/^-- \([a-z0-9_]*\)\.vx:.*/\1/p' "$cart" | head -n 1)
    [ -n "$name" ] || { fail "$(basename "$cart"): no first comment naming the cart"; continue; }
    names="$names $name"
    mv "$cart" "$work/$name.vx"
    status=0
    (cd "$work" && $emu "$build/vxrun" "$name.vx" -f 2 --png "$name.png" > "$name.out" 2> "$name.err") || status=$?
    [ "$status" -eq 0 ] || fail "$name.vx ended with status $status: $(head -c 400 "$work/$name.err")"
    [ ! -s "$work/$name.err" ] || fail "$name.vx wrote to standard error: $(head -c 400 "$work/$name.err")"
    prints="${cart%.vx}.prints"
    if [ -f "$prints" ] && ! cmp -s "$prints" "$work/$name.out"; then
        fail "$name.vx printed what the guide does not say: $(diff "$prints" "$work/$name.out" | head -n 10)"
    fi
    if [ -f "$root/docs/$name.png" ] && ! cmp -s "$root/docs/$name.png" "$work/$name.png"; then
        fail "docs/$name.png is not the screen of $name.vx: make it anew with
  vxrun $name.vx -f 2 --png docs/$name.png"
    fi
done

# Each picture shown is there and is the screen of a cart above.
for picture in $(grep -o '](\([a-z0-9_]*\)\.png)' "$guide" | sed 's/^](//; s/\.png)$//'); do
    [ -f "$root/docs/$picture.png" ] || fail "the guide shows docs/$picture.png, which is not there"
    case " $names " in *" $picture "*) ;; *) fail "no cart of the guide draws $picture.png" ;; esac
done

# The table of colours: number, name, red green blue, as the palette has them.
awk '!/^\/\// && NF >= 5 && $1 < 16 {
         name = $0; sub(/^ *[0-9]+ +[0-9]+ +[0-9]+ +[0-9]+ +/, "", name)
         printf "| %d | %s | #%02x%02x%02x |\n", $1, name, $2, $3, $4
     }' "$root/assets/palette.txt" > "$work/colours"
[ "$(wc -l < "$work/colours")" -eq 16 ] || fail "assets/palette.txt has not 16 colours"
while IFS= read -r row; do
    grep -qxF -- "$row" "$guide" || fail "the guide's colours have no row: $row"
done < "$work/colours"
exit $((failures > 0))
