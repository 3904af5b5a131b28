#include "console/mem.h"

#include "cart/cart.h"
#include "console/state.h"

int vemox_peek(vemox_state *console, vemox_cart *cart, int address) {
    address &= 0xFFFF;
    if (address < CART_IMAGE_SIZE) return cart ? cart_image_read(cart, address) : 0;
    return console ? console->ram[address] : 0;
}

void vemox_poke(vemox_state *console, vemox_cart *cart, int address, int value) {
    address &= 0xFFFF;
    if (console) console->ram[address] = (unsigned char)value;
    if (cart) cart_image_write(cart, address, value);
}
