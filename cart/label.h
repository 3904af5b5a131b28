#pragma once
// Labels taken from cart files, and the platform letter that PNG carts
// record.
struct cbitmap;

// Side of a label picture, and where a PNG cart shows it.
constexpr int CART_LABEL_SIDE = 128;
constexpr int CART_LABEL_X = 16;
constexpr int CART_LABEL_Y = 24;

// A new 128x128 8-bit label for the cart file at `path`, or null. A path
// containing ".png" is read as a picture: a 160x205 one gives its area at
// (16, 24) turned into the nearest colours of mebo_palette (null when there
// is no palette or the picture has another size). Any other path is read as
// a text cart and gives a copy of its label.
cbitmap *create_label_from_file(const char *path);
// The label area of a 160x205 32-bit cart picture as palette indices of
// mebo_palette; null for another picture or without a palette.
cbitmap *label_from_cart_picture(cbitmap *picture);

// The letter of this build: 'l' Linux x86-64, 'x' macOS, 'r' Raspberry Pi.
int get_platform_char();
