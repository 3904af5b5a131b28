#pragma once
// Console memory access. With no console (a null state) only the cart
// memory image exists: addresses 0x0000-0x42FF map onto the cart, every
// other address reads 0 and writes to it are dropped. The console's own
// RAM, registers and screen come with the console machine.
struct vemox_state;
struct vemox_cart;

// The byte at the address's low 16 bits.
int vemox_peek(vemox_state *console, vemox_cart *cart, int address);
void vemox_poke(vemox_state *console, vemox_cart *cart, int address, int value);
