#!/usr/bin/env bash
# Running carts without a window: the player's -x run and the vxrun test host
# on carts of every form, their output streams and exit statuses, and runs
# that repeat byte for byte.
set -euo pipefail
build="$1"
carts="$(cd "$(dirname "$0")/../../assets/carts" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
status() { set +e; "$@" > "$work/out" 2> "$work/err"; echo $? > "$work/status"; set -e; cat "$work/status"; }

cart ends.vx 'printh("one") printh("two")'
cart stops.vx 'n=0 function _update() n+=1 printh(n) if n==3 then stop() end end'
cart fails.vx 'function _update() local t=nil t.x=1 end'
cart syntax.vx 'x = = 1'
cart forever.vx 'function _update() end function _draw() end'
cart order.vx 'k={} for i=1,40 do k[{}]=i k[function() return i end]=i+100 end
for _,v in pairs(k) do printh(v) end'
printf 'printh("from lua")\n' > "$work/plain.lua"

# The player without a window: output on standard output, status by outcome.
vemox="$build/vemox"
test "$(status $emu "$vemox" -x "$work/ends.vx")" = 0
grep -qx one "$work/out"
test "$(status $emu "$vemox" -x "$work/stops.vx")" = 0
test "$(tr '\n' ' ' < "$work/out")" = "RUNNING: $work/stops.vx 1 2 3 "
test "$(status $emu "$vemox" -x "$work/fails.vx")" = 1
grep -q "attempt to index local 't' (a nil value)" "$work/out"
test "$(status $emu "$vemox" -exec "$work/syntax.vx")" = 1
grep -qx "syntax error line 1 (tab 0)" "$work/out"
# An error raised by a console service names the line that called it.
cart poke.vx 'x=1
poke(0x8000, 1)'
test "$(status $emu "$vemox" -x "$work/poke.vx")" = 1
grep -A2 -x "runtime error line 2 tab 0" "$work/out" | tr '\n' '|' | grep -qx 'runtime error line 2 tab 0|poke(0x8000, 1)|bad memory access|'
test "$(status $emu "$vemox" -x "$work/missing.vx")" = 1
grep -qx "could not load $work/missing.vx" "$work/out"
# A cart too big for its form is refused whole, naming the form's limit:
# never run in part. name | the reason
for i in $(seq 2700); do echo "-- a comment to fill the code"; done > "$work/long.lua"
echo 'printh("end")' >> "$work/long.lua"
truncate -s 100M "$work/big.vx.png" "$work/big.bin"
refusals=(
    "long.lua|.lua cart code longer than 65534 characters"
    "big.vx.png|png cart larger than 1 MiB refused"
    "big.bin|binary cart larger than 32 KiB refused"
)
for c in "${refusals[@]}"; do
    IFS='|' read -r name reason <<< "$c"
    test "$(status $emu "$vemox" -x "$work/$name")" = 1
    test "$(tr '\n' '|' < "$work/out")" = "RUNNING: $work/$name|could not load $work/$name|$reason|"
    test "$(status $emu "$build/vxrun" "$work/$name")" = 1
    test "$(tr '\n' '|' < "$work/err")" = "could not load $work/$name|$reason|"
done
rm "$work/big.vx.png" "$work/big.bin"

# A cart named on the command line finds the carts data.pod carries.
cart builtin.vx 'printh(reload(0x4300, 0, 256, "orchard.vx")) printh(reload(0x4300, 0, 256, "nosuch.vx"))'
test "$(status $emu "$vemox" -x "$work/builtin.vx")" = 0
test "$(tr '\n' ' ' < "$work/out")" = "RUNNING: $work/builtin.vx 256 0 "

# Without data.pod the player cannot start: missing, one it cannot read, and
# one that holds no pod. Its reason is said where the run's other lines go
# (standard output under -x, standard error with a window), and in log.txt.
mkdir "$work/bare"
cp "$vemox" "$work/bare/vemox"
pod="$work/bare/data.pod"
for form in missing folder damaged; do
    rm -rf "$pod"
    case "$form" in
        missing) reason="No such file or directory" ;;
        folder) mkdir "$pod" && reason="Is a directory" ;;
        damaged) printf 'not a pod\n' > "$pod" && reason="not a pod file, or a damaged one" ;;
    esac
    for run in "-x $work/ends.vx|out|err" "|err|out"; do
        IFS='|' read -r args said quiet <<< "$run"
        rm -rf "$work/bare/home"
        # shellcheck disable=SC2086
        test "$(status $emu "$work/bare/vemox" -home "$work/bare/home/" $args)" != 0
        grep -qxF "couldn't load $pod: $reason" "$work/$said"
        test "$(grep -cF "couldn't load" "$work/$quiet")" = 0
        grep -qxF "couldn't load $pod: $reason" "$work/bare/home/log.txt"
    done
done
rm -rf "$pod"

# vxrun: printh on standard output, console lines on standard error.
vxrun="$build/vxrun"
test "$(status $emu "$vxrun" "$work/stops.vx")" = 0
test "$(tr '\n' ' ' < "$work/out")" = "1 2 3 "
test ! -s "$work/err"
test "$(status $emu "$vxrun" "$work/fails.vx")" = 1
test ! -s "$work/out"
# The whole report: the trace names no line past the cart's one (the main
# loop's call of _update).
test "$(tr '\n' '|' < "$work/err")" = "runtime error line 1 tab 0|function _update() local t=nil t.x=1 end|\
attempt to index local 't' (a nil value)|in _update line 1 (tab 0)|"
# An error a console service raises stops the cart at its next instruction,
# after the last frame too: the run reports it and fails all the same.
cart last.vx 'function _update() poke(-32768,1) end'
for frames in 1 2; do
    test "$(status $emu "$vxrun" "$work/last.vx" -f $frames)" = 1
    grep -qx "bad memory access" "$work/err"
done
test "$(status $emu "$vxrun" "$work/builtin.vx")" = 0
test "$(tr '\n' ' ' < "$work/out")" = "256 0 "
test "$(status $emu "$vxrun" "$work/syntax.vx")" = 1
# A cart folders above the current one loads by its relative path, however
# many ".." lead it.
mkdir -p "$work/up/a/b"
cart up/climb.vx 'printh("climbed")'
for path in ../../climb.vx ./../../climb.vx ../b/../../climb.vx; do
    for run in "$vxrun" "$vemox -x"; do
        # shellcheck disable=SC2086
        test "$(cd "$work/up/a/b" && status $emu $run "$path")" = 0
        grep -qx climbed "$work/out"
    done
done
test "$(status $emu "$vxrun" "$work/missing.vx")" = 1
for bad in "" "--frames 3" "-f x" "-f" "a.vx b.vx"; do
    # shellcheck disable=SC2086
    test "$(status $emu "$vxrun" $bad)" = 2
    grep -q "^usage: vxrun" "$work/err"
done
# Native nesting ends in "C stack overflow" however small the process's own
# stack: vxrun runs carts on a stack of its own.
cart nest.vx 'function f() return tostring(setmetatable({}, {__tostring=f})) end f()'
test "$( (ulimit -s 256 && status $emu "$vxrun" "$work/nest.vx") )" = 1
grep -q "C stack overflow" "$work/err"
printf '0 1\n10 banana\n' > "$work/bad.buttons"
test "$(status $emu "$vxrun" "$work/forever.vx" --buttons "$work/bad.buttons")" = 2
grep -q "bad line 2" "$work/err"

# Every cart form, and the demo carts, run 300 frames clean.
$emu "$build/vxcart" convert "$carts/coil.vx" "$work/coil.vx.png"
$emu "$build/vxcart" convert "$carts/coil.vx" "$work/coil.bin"
printf '0 0\n30 2\n60 16\n61 0\n' > "$work/press.buttons"
for c in "$carts/coil.vx" "$carts/orchard.vx" "$work/coil.vx.png" "$work/coil.bin" "$work/forever.vx"; do
    test "$(status $emu "$vxrun" "$c" -f 300 --buttons "$work/press.buttons" --param "level 2")" = 0
    test ! -s "$work/err"
done
test "$(status $emu "$vxrun" "$work/plain.lua")" = 0
grep -qx "from lua" "$work/out"

# Two runs give the same files, table order included.
for run in 1 2; do
    $emu "$vxrun" "$work/order.vx" --png "$work/$run.png" --wav "$work/$run.wav" > "$work/$run.txt"
done
test "$(wc -l < "$work/1.txt")" = 80
cmp "$work/1.txt" "$work/2.txt"
cmp "$work/1.png" "$work/2.png"
cmp "$work/1.wav" "$work/2.wav"
test "$(stat -c %s "$work/1.wav")" = $((44 + 2 * 735))

# One clock: a cart that waits for its one-note sfx to end stops on the same
# frame under vxrun, with and without --wav, and under the player's -x (no
# sound device), whose passes may come faster or, as on a busy machine,
# slower than its ticks. Cases: update function, note speed, frame that
# starts the sfx (0: at load).
for c in "_update 12 0" "_update 4 3" "_update 1 5" "_update60 12 3" "_update60 30 0"; do
    read -r update speed start <<< "$c"
    code="poke2(0x3200,24+2*64+5*512) poke(0x3241,$speed) f=0"
    [ "$start" = 0 ] && code="$code sfx(0)"
    cart ends_with_sfx.vx "$code function $update() f+=1 if f==$start then sfx(0) end
if f>$start and stat(16)==-1 then printh('ended after '..f) stop() end end"
    want="$($emu "$vxrun" "$work/ends_with_sfx.vx")"
    [[ "$want" == "ended after "* ]]
    test "$($emu "$vxrun" "$work/ends_with_sfx.vx" --wav "$work/sfx.wav")" = "$want"
    for sleep in 0 50; do
        got="$($emu "$vemox" -x "$work/ends_with_sfx.vx" -foreground_sleep_ms "$sleep" | tail -n 1)"
        if [ "$got" != "$want" ]; then
            echo "$c, passes $sleep ms apart: vemox -x $got, vxrun $want" >&2
            exit 1
        fi
    done
done
echo ok
