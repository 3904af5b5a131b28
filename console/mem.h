#pragma once
// Console memory access, by the address's low 16 bits.
//
// With no console (a null state) only the cart memory image exists:
// addresses 0x0000-0x42FF map onto the cart, every other address reads 0 and
// writes to it are dropped. With the console the cart part maps the same
// way and every other address is the console's RAM (vemox_state::ram); a
// write lands in the RAM image at every address. The registers and screen
// behind the RAM come with the console machine.
struct vemox_state;
struct vemox_cart;

int vemox_peek(vemox_state *console, vemox_cart *cart, int address);
void vemox_poke(vemox_state *console, vemox_cart *cart, int address, int value);

// Block operations, byte by byte through the same decode.
void vemox_memset(vemox_state *console, vemox_cart *cart, int dest, int value, int length);
void vemox_memcpy(vemox_state *console, vemox_cart *cart, int dest, int src, int length);
