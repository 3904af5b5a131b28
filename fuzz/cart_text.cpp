// Fuzz target for the text cart reader: any input reads as a cart of a
// version it knows or as nothing; a cart read is written out again and must
// read back.
#include "cart/cart.h"
#include "cart/text.h"
#include "framework/disk.h"
#include "framework/mem.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<uint8_t> block(data, data + size);
    cfile *f = mebo_fopen_memory(block.data(), (int)block.size());
    vemox_cart *cart = mebo_load_vemox_cart_from_file(f);
    mebo_fclose(f);
    if (!cart) return 0;
    if (cart->version < 0 || cart->version > CART_TEXT_VERSION) std::abort();
    cbuffer *b = mebo_create_buffer(0);
    if (mebo_save_vemox_cart_to_file(cart, b) != 0) std::abort();
    b->position = 0;
    vemox_cart *again = mebo_load_vemox_cart_from_file(b);
    if (!again) std::abort();
    mebo_destroy_vemox_cart(again);
    mebo_destroy_buffer(b);
    mebo_destroy_vemox_cart(cart);
    return 0;
}
