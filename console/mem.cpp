#include "console/mem.h"

#include "cart/cart.h"
#include "console/state.h"

int vemox_peek(vemox_state *console, vemox_cart *cart, int address) {
    (void)console;
    if (!cart) return 0;
    return cart_image_read(cart, address & 0xFFFF);
}

void vemox_poke(vemox_state *console, vemox_cart *cart, int address, int value) {
    (void)console;
    if (!cart) return;
    cart_image_write(cart, address & 0xFFFF, value);
}
