#!/usr/bin/env bash
# Carts that loop on calls that do host work (folders, the player's
# requests, serial parameter texts, listings, cart files by name) or long
# work in one call: each pays for it as host work, so the budget, not the
# host's speed, ends every frame after at most the rounds that an update's
# free share and a budget of host work pay for (the script's own cycles end
# a loop of cheap requests first), and two runs end their frames at the
# same rounds; SIGTERM ends vxrun and `vemox -x` while they spin. Beside each
# loop, its ordinary form (the call once a frame) pays what it always has:
# stat(1), read to the last bit, does not move (its host work is within the
# update's free share).
set -euo pipefail
build="$(cd "$1" && pwd)"
. "$(cd "$(dirname "$0")/.." && pwd)/support/cart_runs.sh"
. "$(cd "$(dirname "$0")/.." && pwd)/support/poll.sh"

# ends_after_lines NAME LINES OUT PROGRAM...: starts the program with its
# output in OUT and, once that has LINES lines, sends SIGTERM and waits until
# it has ended, with no sanitizer report.
has_lines() { [ "$(wc -l < "$2")" -ge "$1" ]; }
ends_after_lines() {
    local name="$1" lines="$2" out="$3" pid
    shift 3
    $emu "$@" > "$out" 2> "$out.err" &
    pid=$!
    poll 120 has_lines "$lines" "$out" || fail "$name: fewer than $lines lines in 120 s"
    kill -TERM "$pid" 2> /dev/null || true
    poll 120 gone "$pid" || { fail "$name: still running after SIGTERM"; kill -KILL "$pid" 2> /dev/null || true; }
    wait "$pid" 2> /dev/null || true
    if grep -aqE 'Sanitizer|: runtime error:' "$out.err"; then fail "$name: sanitizer report after SIGTERM"; fi
}

# The first run of each loop is checked for leaks; the runs after it do the
# same work, and a check at each exit costs more than the run.
no_leak_check="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"

# name | set-up | the call, once a frame | the loop's body | the most rounds a
# frame (10,000,000 units over the body's, or what the script alone allows) |
# stat(1) of the ordinary form's three frames (the first with its set-up) in
# the run of all
names=() wanted=() setups="" calls=""
while IFS='|' read -r name setup call body most expected; do
    # The loop prints its round as each frame starts (the clock moves on).
    cart "$name.vx" "printh('spinning') $setup k=0 l=0 while true do k+=1 $body local c=t() if c~=l then printh(k) end l=c end"
    # A run of a few frames ends well, with no sanitizer report; a second,
    # of frames without end, ends on SIGTERM once it has passed them, and
    # ended those frames at the same rounds.
    status=0
    timeout 120 $emu "$build/vxrun" "$work/$name.vx" -f 8 > "$work/$name.frames1" 2> "$work/$name.err" || status=$?
    [ "$status" -eq 0 ] || fail "$name: ended with status $status: $(head -c 300 "$work/$name.err")"
    if grep -aqE 'Sanitizer|: runtime error:' "$work/$name.err"; then fail "$name: sanitizer report"; fi
    started "$work/$name.frames1" || fail "$name: the cart never spun"
    lines="$(wc -l < "$work/$name.frames1")"
    ASAN_OPTIONS="$no_leak_check" ends_after_lines "$name" "$((lines + 1))" "$work/$name.out" "$build/vxrun" "$work/$name.vx" -f 10000000
    head -n "$lines" "$work/$name.out" > "$work/$name.frames2"
    rounds="$(grep -v spinning "$work/$name.frames1" | awk 'NR>1 {print $1-last} {last=$1}' | sort -n | tail -n 1)" || true
    [ "$(grep -vc spinning "$work/$name.frames1")" -ge 1 ] || fail "$name: the loop never reached a new frame in 8"
    [ "${rounds:-0}" -le "$most" ] || fail "$name: $rounds rounds in a frame: the call's host work is not paid for"
    cmp -s "$work/$name.frames1" "$work/$name.frames2" || fail "$name: two runs ended their frames at other rounds"

    names+=("$name")
    wanted+=("$expected")
    setups+="function() $setup end,"
    calls+="function() $call end,"
done << 'EOF'
mkdir||mkdir('keep')|mkdir('x')|400|0x0000.0069 0x0000.0032 0x0000.0032
mkdir_new||mkdir('d'..n)|mkdir('d'..k)|400|0x0000.0034 0x0000.0033 0x0000.0033
extcmd_label||extcmd('label')|extcmd('label')|670|0x0000.0037 0x0000.0035 0x0000.0035
extcmd_rec||extcmd('rec')|extcmd('rec')|8000|0x0000.0037 0x0000.0035 0x0000.0035
extcmd_unknown||extcmd('nothing')|extcmd('nothing')|8000|0x0000.0037 0x0000.0035 0x0000.0035
serial|s='' for i=1,100 do s..='a:1 ' end|serial(1,'a:1 b:2')|serial(1,s)|5000|0x0000.01a0 0x0000.0032 0x0000.0032
cd|mkdir('w')|cd('w') cd('/')|cd('w') cd('/')|840|0x0000.0036 0x0000.0033 0x0000.0033
ls||ls()|ls()|460|0x0000.0033 0x0000.0031 0x0000.0031
printh_file||printh('x','log.txt')|printh('x','log.txt')|340|0x0000.0048 0x0000.0046 0x0000.0046
reload|cstore(0,0,16,'f.vx')|reload(0,0,16,'f.vx')|reload(0,0,16,'f.vx')|255|0x0000.0254 0x0000.006f 0x0000.006f
cstore||cstore(0,0,16,'f.vx')|cstore(0,0,16,'f.vx')|20|0x0000.0215 0x0000.0213 0x0000.0213
save||save('s')|save('s'..k)|20|0x0000.0034 0x0000.0032 0x0000.0032
count|s='x' for i=1,16 do s=s..s end u={} for i=1,32 do u[i]=sub(s,1) end|m=count(u,s)|m=count(u,s)|10|0x0000.7c98 0x0000.3c42 0x0000.3c42
EOF

# The ordinary forms in one run, one after another, three frames each.
cart once.vx "S={$setups} C={$calls} n=0 function _update() local k=n\\3+1 if not C[k] then return end if n%3==0 then S[k]() end C[k]() n+=1 printh(tostr(stat(1),true)) end"
ASAN_OPTIONS="$no_leak_check" timeout 120 $emu "$build/vxrun" "$work/once.vx" -f 300 > "$work/once.out" 2> /dev/null || true
for i in "${!names[@]}"; do
    got="$(sed -n "$((3 * i + 1)),$((3 * i + 3))p" "$work/once.out" | tr '\n' ' ')"
    [ "$got" = "${wanted[$i]} " ] || fail "${names[$i]} once a frame: stat(1) read '$got', not '${wanted[$i]}'"
done

# One call whose work spans frames (32 compares of 512 KiB texts, twice a
# frame's budget) parks where the budget runs out: the runs take SIGTERM
# inside it.
cart "count_long.vx" "s='x' for i=1,19 do s=s..s end u={} for i=1,32 do u[i]=sub(s,1) end printh('spinning') while true do m=count(u,s) end"
spins_then_ends count_long 3 120

# The player without a window takes SIGTERM inside such a frame too.
dir="$work/player"
mkdir -p "$dir"
ends_on_term "player mkdir" "$dir/out" "$dir/err" "$build/vemox" -x "$work/mkdir_new.vx"
ends_on_term "player count" "$dir/out2" "$dir/err2" "$build/vemox" -x "$work/count_long.vx"
exit $((failures > 0))
