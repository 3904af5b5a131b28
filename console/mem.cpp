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

void vemox_memset(vemox_state *console, vemox_cart *cart, int dest, int value, int length) {
    for (int i = 0; i < length; i++) vemox_poke(console, cart, dest + i, value);
}

void vemox_memcpy(vemox_state *console, vemox_cart *cart, int dest, int src, int length) {
    if (length <= 0) return;
    if (dest <= src)
        for (int i = 0; i < length; i++) vemox_poke(console, cart, dest + i, vemox_peek(console, cart, src + i));
    else
        for (int i = length - 1; i >= 0; i--) vemox_poke(console, cart, dest + i, vemox_peek(console, cart, src + i));
}
