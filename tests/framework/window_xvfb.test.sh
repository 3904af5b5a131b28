#!/usr/bin/env bash
# On a virtual X display a real window opens, the back page is drawn into it
# through the renderer and through the window surface, and a screenshot of
# the display shows the picture where the window puts it; toggled to
# fullscreen it fills the display and toggled back it is the same window. The screenshots
# are kept in the build folder (screenshots/window_*.png) for a look.
# Skipped where the virtual display (xvfb) or the screenshot tool (xwd, in
# x11-apps) is missing.
set -euo pipefail
build="$1"
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
for tool in xvfb-run xwd; do
    if ! command -v "$tool" > /dev/null; then
        echo "skipped: $tool is not installed"
        exit 77
    fi
done
shots="$build/screenshots"
mkdir -p "$shots"
# Leaks inside the X, GL and bus libraries that SDL loads are not ours; the
# framework's own objects are counted by the unit tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
for form in renderer software fullscreen; do
    option=""
    if [ "$form" != renderer ]; then option="$form"; fi
    # shellcheck disable=SC2086
    timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" \
        env SDL_VIDEODRIVER=x11 $emu "$build/window_snapshot" "$shots/window_$form.png" $option
    test -s "$shots/window_$form.png"
done
echo "ok"
