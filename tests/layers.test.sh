#!/usr/bin/env bash
# Fails when a file of a layer folder includes a header of a folder above
# its own. Layers from the bottom: framework; cart and lua (each on
# framework only); sound (on framework, cart); console; shell; browser.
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
    esac
}

layers="framework cart lua sound console shell browser"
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
exit $status
