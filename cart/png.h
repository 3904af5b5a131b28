#pragma once
// The PNG cart (.vx.png): a 160x205 picture of a cartridge whose pixels
// carry a 32 KiB cart image, a version block and a SHA-1 check in the two
// low bits of each channel.
#include <cstdint>

struct cbitmap;
struct cfile;
struct vemox_cart;

constexpr int CART_PNG_WIDTH = 160;
constexpr int CART_PNG_HEIGHT = 205;
// The payload: the 32 KiB image, then the version block and the digest.
constexpr int CART_PNG_PAYLOAD = 32800;
constexpr int CART_PNG_VERSION_AT = 0x8000;
constexpr int CART_PNG_DIGEST_AT = 0x8006;
// Format version written; readers refuse newer ones unless wcart.accept_future.
constexpr int CART_PNG_VERSION = 29;
// Item of the resource pod holding the cartridge picture drawn under it all.
constexpr int CART_PNG_TEMPLATE_ITEM = 145;

// Outcomes in wcart.png_load_error.
enum {
    PNG_LOAD_OK = 0,
    PNG_LOAD_NOT_PNG = 1,
    PNG_LOAD_NO_STREAM = 2,
    PNG_LOAD_FUTURE = 3,
    PNG_LOAD_CORRUPTED = 4,
    PNG_LOAD_WRONG_SIZE = 5,
    PNG_LOAD_NOT_CART = 6,  // a picture of the size whose pixels hold no cart
    PNG_LOAD_TOO_BIG = 7,   // a file past CART_FILE_MAX (cart/cart.h): not read
};
// The text that tells a png_load_error code's meaning.
const char *png_load_error_text(int code);

// Writes a PNG cart: 0; 1, and nothing written, when the compressed code is
// over the code area; 2 when the file could not be created or written.
int save_vemox_cart_png(const vemox_cart *cart, const char *path);
// The same PNG cart into a stream: 0; 1 as above; 2 when it could not be
// encoded or written.
int save_vemox_cart_png_to_file(const vemox_cart *cart, cfile *f);
// The 160x205 32-bit picture of a PNG cart with its payload in the low bits,
// or null (code too large, or no memory; *result says which: 1 or -1).
cbitmap *make_vemox_cart_png_bitmap(const vemox_cart *cart, int *result);

// Reads a PNG cart from the stream's position on; the outcome in
// wcart.png_load_error. The picture's header is checked before it is decoded,
// so a picture of another size is refused (5) without being decoded, and a
// file over 16 MiB is refused (1) unread. Malformed code under a matching
// (or zero) digest counts as corrupted (4). The label is not read.
vemox_cart *load_vemox_cart_png_from_file(cfile *f);
// Opens and reads the path, and gives a loaded cart the label of its
// picture (create_label_from_file).
vemox_cart *load_vemox_cart_png(const char *path);

// Draws one title line taken from `text` (up to its first newline) at
// (x, y): a line beginning "--" shows what follows it (and one space), up
// to 31 characters; any other line shows nothing.
void draw_cart_comment(cbitmap *b, const char *text, int x, int y);
