#!/usr/bin/env bash
# Fails when a file of a layer folder includes a header of a folder above
# its own, when one function is defined in two layer libraries (which of
# them a call reaches would depend on link order), or when a layer file
# defines a writable global that no other object file of the build uses
# (it belongs static in its file). Layers from the bottom: framework; cart
# and lua (each on framework only); sound (on framework, cart); console;
# shell; browser; app.
set -u
root="${VEMOX_SOURCE_DIR:-$(cd "$(dirname "$0")/.." && pwd)}"

allowed() {  # allowed LAYER: the folders its files may include from
    case "$1" in
    framework) echo "framework" ;;
    cart) echo "framework cart" ;;
    lua) echo "framework lua" ;;
    sound) echo "framework cart sound" ;;
    console) echo "framework cart lua sound console" ;;
    shell) echo "framework cart lua sound console shell" ;;
    browser) echo "framework cart lua sound console shell browser" ;;
    app) echo "framework cart lua sound console shell browser app" ;;
    esac
}

layers="framework cart lua sound console shell browser app"
status=0
for layer in $layers; do
    ok=" $(allowed "$layer") "
    for file in "$root/$layer"/*; do
        [ -f "$file" ] || continue
        while IFS=: read -r line folder; do
            case "$ok" in *" $folder "*) continue ;; esac
            case " $layers " in *" $folder "*) ;; *) continue ;; esac
            echo "${file#"$root"/}:$line: includes a header of $folder/, above $layer/"
            status=1
        done < <(awk 'match($0, /^[ \t]*#[ \t]*include[ \t]*"[a-z_]+\//) {
                          folder = substr($0, index($0, "\"") + 1)
                          sub(/\/.*/, "", folder)
                          print FNR ":" folder
                      }' "$file")
    done
done
# Functions (strong text symbols) defined in more than one layer library of
# the build, when the build folder is known.
build="${VEMOX_BINARY_DIR:-}"
if [ -n "$build" ] && command -v nm >/dev/null; then
    for layer in $layers; do
        lib="$build/libvemox_$layer.a"
        [ -f "$lib" ] || continue
        nm -g --defined-only "$lib" 2>/dev/null | awk -v layer="$layer" '$2 == "T" { print $3, layer }'
    done | sort -u | awk '{ seen[$1] = seen[$1] " " $2; n[$1]++ }
                          END { for (f in n) if (n[f] > 1) print f ":" seen[f] }' |
        while IFS=: read -r symbol where; do
            echo "$(echo "$symbol" | c++filt): defined in more than one layer:$where"
        done | sort | grep . && status=1
fi
# Writable globals with external linkage (data and zeroed data) defined by a
# layer library's objects or the program's own, that no other object of the
# build refers to. The build's objects are those its compile commands
# write, so left-over objects of removed sources do not count; a build not
# yet complete is not checked.
commands="$build/compile_commands.json"
if [ -n "$build" ] && [ -f "$commands" ] && command -v nm >/dev/null; then
    objects="$(mktemp)"
    trap 'rm -f "$objects"' EXIT
    # One line per compilation: object path, tab, source path.
    awk '/^[ \t]*"directory":/ { dir = $0; sub(/^[^:]*:[ \t]*"/, "", dir); sub(/",?[ \t]*$/, "", dir) }
         /^[ \t]*"command":/ { obj = ""; if (match($0, / -o [^ "]+/)) obj = substr($0, RSTART + 4, RLENGTH - 4) }
         /^[ \t]*"file":/ { src = $0; sub(/^[^:]*:[ \t]*"/, "", src); sub(/",?[ \t]*$/, "", src) }
         /^[ \t]*}/ { if (obj != "") print (obj ~ /^\// ? obj : dir "/" obj) "\t" src; obj = "" }' \
        "$commands" >"$objects"
    missing=0
    while IFS=$'\t' read -r obj src; do
        [ -f "$obj" ] || missing=1
    done <"$objects"
    if [ "$missing" = 1 ]; then
        echo "note: the build is not complete; globals no other file uses were not checked" >&2
    else
        owners="$(echo "$layers" | sed 's/ /|/g')"
        # nm's portable format, each line led by its object: "OBJ: NAME TYPE ...".
        cut -f1 "$objects" | tr '\n' '\0' | xargs -0 nm -P -A -g 2>/dev/null |
            awk -v owners="$owners" -v root="$root/" -v list="$objects" '
                BEGIN {
                    while ((getline line <list) > 0) {
                        split(line, f, "\t")
                        src[f[1]] = f[2]
                    }
                }
                {
                    n = split($0, part, ": ")
                    obj = substr($0, 1, length($0) - length(part[n]) - 2)
                    split(part[n], field, " ")
                    name = field[1]; type = field[2]
                    if (type == "U" || type == "w" || type == "v") { used[name] = 1; next }
                    if (type != "B" && type != "D") next
                    if (obj !~ ("/CMakeFiles/vemox_(" owners ")\\.dir/") && obj !~ /\/CMakeFiles\/vemox\.dir\//) next
                    # Sanitizer records, and the C++ runtime records of
                    # classes (virtual tables, type names) and guard variables.
                    if (name ~ /^(__odr_asan|__asan|__ubsan|__tsan|__sanitizer|__sancov|_ZT[VISTC]|_ZGV)/) next
                    defined[name] = obj
                }
                END {
                    for (name in defined) {
                        if (name in used) continue
                        file = src[defined[name]]
                        if (index(file, root) == 1) file = substr(file, length(root) + 1)
                        print file "\t" name
                    }
                }' |
            while IFS=$'\t' read -r file symbol; do
                if command -v c++filt >/dev/null; then symbol="$(echo "$symbol" | c++filt)"; fi
                echo "$file: $symbol: a writable global no other file uses (make it static there)"
            done | sort | grep . && status=1
    fi
fi
exit $status
