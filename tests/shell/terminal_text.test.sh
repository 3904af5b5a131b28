#!/usr/bin/env bash
# Text from a cart reaches standard error, standard output and log.txt as
# text: a syntax error's source line, a failed assertion's message and a
# cart's file name holding escape sequences, BEL, a carriage
# return, C1 bytes and the characters that reorder or break the lines shown
# (bidirectional overrides and isolates, line separators, U+FEFF) leave no
# byte a terminal acts on and none of those characters, through vxrun and
# vemox -x; the report still reads (the words around the escapes are there).
set -euo pipefail
build="$1"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"

# The source line holds the bytes themselves (a carriage return would end
# it), the assertion's message has them as the language's escapes.
hostile=$'\e]0;PWNED\a\e[2J\x9b31m\x7f\u202eRLO\u2066LRI\u2028LS\u2029PS\ufeffBOM'
escapes='\27]0;PWNED\7\27[2J\r\155\31m\127\194\155\226\128\174RLO\226\129\166LRI\226\128\168LS\239\187\191BOM'
cart syntax.vx "x = = \"$hostile\""
cart runtime.vx "assert(false, \"$escapes\")"
printf 'no cart' > "$work/garbage$hostile.vx"
log="$HOME/.morvanix/vemo-x/log.txt"

# What a terminal would act on in a file: a byte outside well-formed UTF-8,
# or a C0 control but tab and line feed, DEL or a C1 control; or what
# reorders or breaks its lines.
controls() {
    python3 - "$1" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
try:
    text = data.decode('utf-8')
except UnicodeDecodeError as e:
    sys.exit('a byte outside UTF-8 at %d: %r' % (e.start, data[max(0, e.start - 20):e.start + 5]))
for i, c in enumerate(text):
    if (ord(c) < 0x20 and c not in '\t\n') or 0x7f <= ord(c) <= 0x9f:
        sys.exit('control %#x at %d: %r' % (ord(c), i, text[max(0, i - 20):i + 5]))
    if 0x202a <= ord(c) <= 0x202e or 0x2066 <= ord(c) <= 0x2069 or ord(c) in (0x2028, 0x2029, 0xfeff):
        sys.exit('reordering %#x at %d: %r' % (ord(c), i, text[max(0, i - 20):i + 5]))
EOF
}

# check NAME FILE WORDS...: FILE holds each of the words and nothing a
# terminal acts on.
check() {
    local name="$1" file="$2" word
    shift 2
    controls "$file" 2> /dev/null || fail "$name: $(basename "$file"): $(controls "$file" 2>&1)"
    for word in "$@"; do
        grep -qF -- "$word" "$file" || fail "$name: $(basename "$file") lacks '$word': $(head -c 400 "$file")"
    done
}

# name | cart | words the report holds
cases=(
    "syntax error|$work/syntax.vx|syntax error line 1|PWNED|[2J|RLO|BOM"
    "runtime error|$work/runtime.vx|runtime error line 1|PWNED|31m|LRI|BOM"
    "a file that is no cart|$work/garbage$hostile.vx|could not load $work/garbage|not a cart file|PS"
    "a missing file|$work/gone$hostile.vx|could not load $work/gone|could not open file|LS"
)
for c in "${cases[@]}"; do
    IFS='|' read -r name file words <<< "$c"
    IFS='|' read -r -a words <<< "$words"
    dir="$work/run-${name// /_}"
    mkdir -p "$dir"
    $emu "$build/vxrun" "$file" -f 3 > "$dir/vxrun.out" 2> "$dir/vxrun.err" || true
    check "$name (vxrun)" "$dir/vxrun.err" "${words[@]}"
    rm -f "$log"
    $emu "$build/vemox" -x "$file" > "$dir/x.out" 2> "$dir/x.err" || true
    cat "$dir/x.out" "$dir/x.err" > "$dir/x.both"
    check "$name (vemox -x)" "$dir/x.both" "${words[@]}"
    check "$name (vemox -x)" "$dir/x.err"
    [ -f "$log" ] || { fail "$name: no log.txt"; continue; }
    check "$name (log.txt)" "$log" "${words[@]}"
done
exit $((failures > 0))
