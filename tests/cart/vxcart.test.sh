#!/usr/bin/env bash
# The cart tool on the demo carts: every form reads back with the same hash,
# a picture converted back to text gives the source again, and files that
# are no carts end the tool with status 1 and the reason.
set -euo pipefail
build="$1"
# Cross builds run their programs through an emulator.
emu="${VEMOX_EMULATOR:-}"
carts="$(cd "$(dirname "$0")/../../assets/carts" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
vxcart="$build/vxcart"

field() { sed -n "s/^$1: //p" "$2"; }

for cart in $(grep -v '^//' "$carts/carts.txt"); do
    name="${cart%.vx}"
    $emu "$vxcart" info "$carts/$cart" > "$work/source.info"
    test "$(field form "$work/source.info")" = text
    test "$(field version "$work/source.info")" = 29
    hash="$(field hash "$work/source.info")"
    [[ "$hash" =~ ^[0-9a-f]{40}$ ]]
    code="$(field code "$work/source.info")"
    [[ "$code" =~ ^[1-9][0-9]*\ characters$ ]]
    [[ "$(field compressed "$work/source.info")" =~ ^[1-9][0-9]*\ bytes$ ]]

    $emu "$vxcart" convert "$carts/$cart" "$work/$name.vx.png"
    $emu "$vxcart" convert "$work/$name.vx.png" "$work/$name.bin"
    $emu "$vxcart" convert "$work/$name.bin" "$work/$name.vx"
    test "$(stat -c %s "$work/$name.bin")" = 32768
    for form in png:"$name.vx.png" 32k:"$name.bin" text:"$name.vx"; do
        $emu "$vxcart" info "$work/${form#*:}" > "$work/out.info"
        test "$(field form "$work/out.info")" = "${form%%:*}"
        test "$(field hash "$work/out.info")" = "$hash"
        test "$(field code "$work/out.info")" = "$code"
    done
    # The picture keeps the label; the 32 KiB image has none.
    $emu "$vxcart" convert "$work/$name.vx.png" "$work/$name.again.vx"
    cmp "$work/$name.again.vx" "$carts/$cart"
    ! grep -q '^__label__' "$work/$name.vx"
done

# Refusals: status 1 and the reason on stderr.
expect_refusal() {  # reason, file
    status=0
    $emu "$vxcart" info "$2" > /dev/null 2> "$work/err" || status=$?
    test "$status" -eq 1 || { echo "status $status for $2"; exit 1; }
    grep -q "$1" "$work/err" || { echo "wrong reason for $2:"; cat "$work/err"; exit 1; }
}
png="$work/orchard.vx.png"
expect_refusal "could not open file" "$work/missing.vx"
head -c 2000 "$png" > "$work/cut.vx.png"
expect_refusal "not a readable png file" "$work/cut.vx.png"
echo "hello" > "$work/hello.txt"
expect_refusal "not a cart file" "$work/hello.txt"
head -c 32768 /dev/zero > "$work/zeros.bin"
expect_refusal "32 KiB image without readable compressed code" "$work/zeros.bin"
sed 's/^version 29$/version 30/' "$carts/coil.vx" > "$work/future.vx"
expect_refusal "future version" "$work/future.vx"
sed 's/^version 29$/version 99999999999999999999/' "$carts/coil.vx" > "$work/far.vx"
expect_refusal "future version" "$work/far.vx"
sed 's/^version 29$/version -5/' "$carts/coil.vx" > "$work/negative.vx"
expect_refusal "not a cart file" "$work/negative.vx"
{ printf 'vemo-x cartridge // x\nversion 29\n__gfx__\n'; head -c 500000 /dev/zero | tr '\0' 1; echo; } > "$work/wide.vx"
expect_refusal "text cart line longer than" "$work/wide.vx"
{ printf 'vemo-x cartridge // x\nversion 29\n__gfx__\n'; head -c 1048576 /dev/zero | tr '\0' 1; echo; } > "$work/huge.vx"
expect_refusal "text cart larger than 1 MiB" "$work/huge.vx"
expect_refusal "a folder, not a file" "$work"
: > "$work/empty.vx"
expect_refusal "empty file" "$work/empty.vx"
mkfifo "$work/pipe.vx"
expect_refusal "not a regular file" "$work/pipe.vx"

# Code that does not compress (none, or a few characters) is stored plain,
# which no 32 KiB image file may hold: that conversion fails and writes
# nothing, while the other forms still take the cart.
printf 'vemo-x cartridge // x\nversion 29\n__lua__\n\n__gfx__\n' > "$work/no_code.vx"
printf 'vemo-x cartridge // x\nversion 29\n__lua__\n?1\n__gfx__\n' > "$work/short_code.vx"
for cart in no_code short_code; do
    status=0
    $emu "$vxcart" convert "$work/$cart.vx" "$work/$cart.bin" 2> "$work/err" || status=$?
    test "$status" -eq 1 || { echo "status $status converting $cart to .bin"; exit 1; }
    grep -q "do not compress" "$work/err" || { echo "wrong reason for $cart:"; cat "$work/err"; exit 1; }
    test ! -e "$work/$cart.bin"
    $emu "$vxcart" convert "$work/$cart.vx" "$work/$cart.vx.png"
    $emu "$vxcart" info "$work/$cart.vx.png" > /dev/null
done

# Code with a line a text cart would read as a section's key (here from a
# 32 KiB image, its code in the older format, every byte a literal): the
# text form is refused naming the line and leaves the file as it was; the
# picture keeps the code.
python3 - "$work/cut.bin" <<'EOF'
import sys
code = b"x=1\n__gfx__\n77\n"
stream = b":c:\0" + len(code).to_bytes(2, "big") + b"\0\0" + b"".join(b"\0" + bytes([c]) for c in code)
image = bytes(0x4300) + stream
open(sys.argv[1], "wb").write(image + bytes(32768 - len(image)))
EOF
echo "old" > "$work/cut.vx"
for from in cut.bin cut.vx.png; do
    [ "$from" = cut.bin ] || $emu "$vxcart" convert "$work/cut.bin" "$work/cut.vx.png"
    status=0
    $emu "$vxcart" convert "$work/$from" "$work/cut.vx" 2> "$work/err" || status=$?
    test "$status" -eq 1 || { echo "status $status converting $from to .vx"; exit 1; }
    grep -q "code line 2 reads as a section header: __gfx__" "$work/err" || { cat "$work/err"; exit 1; }
    test "$(cat "$work/cut.vx")" = old
done
test "$($emu "$vxcart" info "$work/cut.vx.png" | sed -n 's/^code: //p')" = "15 characters"

set +e
$emu "$vxcart" convert "$carts/coil.vx" "$work/coil.txt" 2> /dev/null; test $? -eq 2 || exit 1
for out in coil.vx coil.vx.png coil.bin; do
    $emu "$vxcart" convert "$carts/coil.vx" "$work/no/folder/$out" 2> "$work/err"; test $? -eq 1 || exit 1
    grep -q "could not write $work/no/folder/$out: No such file or directory" "$work/err" || { cat "$work/err"; exit 1; }
done
$emu "$vxcart" 2> /dev/null; test $? -eq 2 || exit 1
set -e

# The data.pod beside the tool: missing, damaged, or with a damaged resource
# pod, each said as it is; the cart is still read.
tool="$work/tool"
mkdir "$tool"
cp "$vxcart" "$tool/vxcart"
expect_data_pod_note() {  # reason
    $emu "$tool/vxcart" info "$carts/coil.vx" > "$work/out" 2> "$work/err"
    test "$(field form "$work/out")" = text
    grep -q "$1" "$work/err" || { echo "want \"$1\":"; cat "$work/err"; exit 1; }
}
expect_data_pod_note "$tool/data.pod not found"
head -c 1000 "$build/data.pod" > "$tool/data.pod"
expect_data_pod_note "$tool/data.pod could not be read: the pod file is damaged"
# The resource pod's first item made a bitmap of 134 million rows of no
# pixels, which the reader refuses before making room for them.
python3 - "$build/data.pod" "$tool/data.pod" <<'EOF'
import struct, sys
pod = bytearray(open(sys.argv[1], 'rb').read())
at = pod.index(b'CBMP') + 8
pod[at:at + 12] = struct.pack('<3i', 1, 134000000, 0)
open(sys.argv[2], 'wb').write(pod)
EOF
expect_data_pod_note "$tool/data.pod: its resource pod (item 1) is damaged"
echo ok
