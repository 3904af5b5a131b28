#!/usr/bin/env bash
# Fails when a file of a layer folder includes a header of a folder above
# its own, or when one function is defined in two layer libraries (which of
# them a call reaches would depend on link order). Layers from the bottom:
# framework; cart and lua (each on framework only); sound (on framework,
# cart); console; shell; browser; app.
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
exit $status
