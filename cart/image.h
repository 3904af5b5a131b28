#pragma once
// The 32 KiB cart image (the cart memory image followed by the compressed
// program text) and the cart hash that names a cart by its content.
#include <cstdint>

struct vemox_cart;

constexpr int CART_32K_SIZE = 0x8000;
// The code area: compressed text with its header, or plain text ended by a
// NUL or by the area's end.
constexpr int CART_CODE_AREA = 0x4300;
constexpr int CART_CODE_AREA_SIZE = 0x3D00;
// Room for the compressor's output and for flattened code.
constexpr int CART_SCRATCH_SIZE = 0x40000;
// A cart hash: 40 lowercase hexadecimal digits and a NUL.
constexpr int CART_HASH_SIZE = 41;

// Builds the image into `image` (CART_32K_SIZE bytes): 0, or 1 when the
// compressed code is over CART_CODE_AREA_SIZE bytes (the code area then
// stays zero), or -1 when memory runs out.
int save_vemox_cart_32k(const vemox_cart *cart, uint8_t *image);
// As above; with `flatten` the code first passes through the include
// flattening, and 2 is returned when that fails.
int save_vemox_cart_32k_ex(const vemox_cart *cart, uint8_t *image, int flatten);
int save_vemox_cart_32k_flattened(const vemox_cart *cart, uint8_t *image);

// Fills a (new) cart from an image of CART_32K_SIZE bytes: memory bytes,
// then the code, decompressed when the area begins with a compression
// header, else copied as plain text. 0, or -1 when the compressed code is
// malformed (the code is then left empty).
int load_vemox_cart_32k(vemox_cart *cart, const uint8_t *image);
// A file of exactly CART_32K_SIZE bytes whose code area begins with a
// compression header, as a cart of version 0; null for anything else,
// including malformed code.
vemox_cart *load_vemox_cart_raw(const char *path);
// Whether the image's code area begins with a compression header, which a
// 32 KiB image file must have to be recognised. Code that compression does
// not shorten (empty, or a few characters) is stored plain and has none.
bool cart_32k_has_compressed_code(const uint8_t *image);
// The memory bytes 0x0000-0x42FF of a file, as two hexadecimal digits each
// (load_vemox_cart_hex) or raw (load_vemox_cart_bin); missing bytes read as
// 0, the code stays empty. Null only when the file cannot be opened.
vemox_cart *load_vemox_cart_hex(const char *path);
vemox_cart *load_vemox_cart_bin(const char *path);

// Writes the cart hash into `hash` (CART_HASH_SIZE characters): SHA-1 of a
// 32 KiB image holding the cart's memory image and, in its code area, the
// compressed hexadecimal SHA-1 of the code text. Without a cart, forty '0's.
// The label takes no part in it.
void hash_cart(const vemox_cart *cart, char *hash);
// Kept for the formats' callers; does nothing.
void calculate_checksum();
