#pragma once
// Console memory: the 64 KiB address space a cart sees, decoded byte by byte.
//
// Most ranges are windows onto structures the console works with directly:
// the cart's sprite sheet, map, flags, music and sfx (0x0000-0x42FF), the cart
// data words (0x5E00), the draw registers (0x5F00-0x5F7F), the GPIO bytes
// (0x5F80) and the draw page (0x6000-0x7FFF). Every accepted write also lands
// in the RAM image pstate.ram, which reads see only for the plain ranges.
//
// With a null console only 0x0000-0x42FF of the given cart exists: other
// addresses read 0, writes to them are dropped and no error is raised. This
// is how the cart formats read and write a cart object's data bytes.
#include "lua/luaconf.h"

struct vemox_state;
struct vemox_cart;

// Addresses are taken modulo 65,536 and values modulo 256.
int vemox_peek(vemox_state *console, vemox_cart *cart, int address);
// A write to 0x8000-0xFFFF while bit 4 of 0x5F36 is clear raises "bad memory
// access" and stores nothing.
void vemox_poke(vemox_state *console, vemox_cart *cart, int address, int value);

// Pokes len bytes read from `source` (the cart layer's peek: image bytes,
// 0 elsewhere) from src on, at dest on: reload's copy.
void vemox_poke_from_cart(vemox_state *console, vemox_cart *cart, vemox_cart *source, int dest, int src, int len);

// Entry i (0-7) of pstate.audio_fx, stored untorn for the audio thread.
void vemox_set_audio_fx(int i, int value);

// Block operations through the same decode: nothing for len <= 0 or above
// 32,767. The copy runs upward when dest < src, else downward, so
// overlapping ranges copy as if through a buffer.
void vemox_memcpy(vemox_state *console, vemox_cart *cart, int dest, int src, int len);
void vemox_memset(vemox_state *console, vemox_cart *cart, int dest, int value, int len);

// The @, % and $ operators of the cart language on pstate: one byte as a
// whole number, two bytes little-endian as a whole number, four bytes as the
// raw value. The address is the integer part of the 16.16 operand; the upper
// half reads 0 while disabled, and the top wraps to 0x0000.
lua_Number vemox_peek_1(lua_Number address);
lua_Number vemox_peek_2(lua_Number address);
lua_Number vemox_peek_4(lua_Number address);
