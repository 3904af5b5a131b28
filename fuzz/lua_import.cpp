// Fuzz target for the .lua import: the input is the file's bytes, read
// through the virtual disk. The code must come out at most 65,535
// characters long and end with a newline.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cart/cart.h"
#include "cart/working.h"
#include "framework/disk.h"
#include "framework/vdisk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    cfile *f = mebo_fopen_vdisk("fuzz.lua", "w");
    if (!f) return 0;
    if (size > 0) mebo_fwrite(data, 1, (int)(size < 0x40000 ? size : 0x40000), f);
    vemox_cart *cart = load_vemox_cart_lua("fuzz.lua");
    if (!cart) std::abort();
    size_t length = std::strlen(cart->code);
    if (length == 0 || length > (size_t)CART_CODE_MAX || cart->code[length - 1] != '\n') std::abort();
    mebo_destroy_vemox_cart(cart);
    return 0;
}
