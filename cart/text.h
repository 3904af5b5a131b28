#pragma once
// The text cart (.vx): a header line, a version line, and sections of
// hexadecimal text, one per part of the cart. Read from and written to any
// stream: disk files, memory streams and virtual-disk files.
#include "framework/disk.h"

struct vemox_cart;

// Version written into every text cart; newer ones are refused.
constexpr int CART_TEXT_VERSION = 29;
// Longest line the reader takes; a longer one fails the read. A line of code
// may hold 65,535 glyphs of up to 7 UTF-8 bytes each, and reads back whole.
constexpr int CART_TEXT_LINE_MAX = 7 * 65535;

// Why the last text cart read (or .lua import, cart/working.h) failed, in
// wcart.cart_load_error.
enum {
    TEXT_CART_NO_ERROR = 0,       // read, or no text cart at all
    TEXT_CART_FUTURE = 1,         // version above CART_TEXT_VERSION
    TEXT_CART_CODE_TOO_LONG = 2,  // the code would pass 65,535 characters
    TEXT_CART_LINE_TOO_LONG = 3,  // a line outside the code passes CART_TEXT_LINE_MAX
    TEXT_CART_READ_FAILED = 4,    // the file failed to read
    TEXT_CART_TOO_BIG = 5,        // the file passes CART_FILE_MAX (cart/cart.h)
    LUA_IMPORT_TOO_BIG = 6,       // a .lua file passes LUA_IMPORT_MAX bytes
    LUA_IMPORT_CODE_TOO_LONG = 7, // a .lua file's code passes LUA_IMPORT_CODE_MAX characters
};
// What a cart_load_error code means, as one line.
const char *text_cart_error_text(int code);

// Reads a text cart from the stream's position to its end. Null, with the
// reason in wcart.cart_load_error, when the stream holds no text cart (a
// negative version included), for the errors above, or when memory runs out.
vemox_cart *mebo_load_vemox_cart_from_file(cfile *f);
// Opens the path for reading (falling back to the virtual disk) and reads it.
vemox_cart *mebo_load_vemox_cart(const char *path);

// Code the format cannot give back byte for byte is never written: the
// reader ends a line at a carriage return as at a line feed, takes a line
// that begins with a section key ("__gfx__", "__gfx__ and more", ...) for
// that section, and fails on code past CART_CODE_MAX, and the format has no
// escape for any of them. True, with why (size bytes, TEXT_CART_REFUSAL_SIZE
// hold every reason) a line that names the code line ("code line 2 reads as
// a section header: __gfx__"), when the code is such; false when every byte
// reads back as written.
bool text_cart_refuses_code(const char *code, char *why, int size);
constexpr int TEXT_CART_REFUSAL_SIZE = 96;
// What the writers return for such code: nothing is written.
constexpr int TEXT_CART_CODE_REFUSED = 2;

// Writes the cart as a text cart, the header line ending in the address of
// the cart_header_url setting: 0, 1 when a write failed, or
// TEXT_CART_CODE_REFUSED.
int mebo_save_vemox_cart_to_file(const vemox_cart *cart, cfile *f);
// Creates the file and writes the cart: 0, 1 when the file could not be
// created or written, or TEXT_CART_CODE_REFUSED (the file left as it was);
// the log says why.
int mebo_save_vemox_cart(const vemox_cart *cart, const char *path);

// The oldest version whose reader takes the cart's code: 8, 9 or 10.
int mebo_determine_cart_version(const vemox_cart *cart);

// Digit conversions: '0'-'9' and 'a'-'f' (anything else 0); the label digits
// add 'g'-'v' for 0x80-0x8F and take upper case too.
int hexchar2int(int c);
int base32char2int(int c);
int int2base32char(int v);
