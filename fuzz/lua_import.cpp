// Fuzz target for the .lua import: the input is the file's bytes, read
// through the virtual disk. The code must come out at most 65,535
// characters long and end with a newline, or the file be refused whole:
// by its size exactly when it passes LUA_IMPORT_MAX bytes, else for its code.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cart/cart.h"
#include "cart/text.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "framework/disk.h"
#include "framework/vdisk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    cfile *f = mebo_fopen_vdisk("fuzz.lua", "w");
    if (!f) return 0;
    size_t written = size < 0x40000 ? size : 0x40000;
    if (written > 0) mebo_fwrite(data, 1, (int)written, f);
    vemox_cart *cart = load_vemox_cart_lua("fuzz.lua");
    int error = wcart.cart_load_error;
    if ((error == LUA_IMPORT_TOO_BIG) != (written > (size_t)LUA_IMPORT_MAX)) std::abort();
    if (!cart) {
        if (error != LUA_IMPORT_TOO_BIG && error != LUA_IMPORT_CODE_TOO_LONG) std::abort();
        return 0;
    }
    size_t length = std::strlen(cart->code);
    if (error != TEXT_CART_NO_ERROR || length == 0 || length > (size_t)CART_CODE_MAX || cart->code[length - 1] != '\n')
        std::abort();
    mebo_destroy_vemox_cart(cart);
    return 0;
}
