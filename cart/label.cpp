/*
 * Turns a 160×205 32-bit cart picture into an 8-bit label by mapping each pixel of the label
 * square to its nearest palette colour. Colour look-ups are cached in a small hash table, because
 * a label uses few colours and each search walks the whole palette. A non-PNG cart file gives a
 * copy of its own label bitmap instead.
 */
#include "cart/label.h"

#include <cstring>

#include "cart/cart.h"
#include "cart/text.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/image.h"

namespace {

// The nearest palette colours of the colours one picture holds: a label
// has few, and a search walks the whole palette.
struct nearest_colours {
    // The slot comes from the top 10 bits of a 32-bit product, so SLOTS must stay 2^10.
    static constexpr int SLOTS = 1024;  // a power of two
    uint32_t rgb[SLOTS];
    int16_t index[SLOTS];
    nearest_colours() { std::memset(index, -1, sizeof index); }
    uint8_t of(uint32_t pixel) {
        uint32_t c = pixel & 0xFFFFFF;
        // Multiplicative hashing: the top bits spread nearby colours apart.
        uint32_t slot = (c * 2654435761u) >> 22;
        // A colliding colour simply replaces the slot, so results stay exact and only repeated
        // searches cost time; -1 marks an empty slot.
        if (index[slot] < 0 || rgb[slot] != c) {
            rgb[slot] = c;
            index[slot] = static_cast<int16_t>(mebo_find_colour(c >> 16, (c >> 8) & 255, c & 255, mebo_palette));
        }
        return static_cast<uint8_t>(index[slot]);
    }
};

}  // namespace

cbitmap *label_from_cart_picture(cbitmap *picture) {
    // Only the exact picture size and depth are accepted; without a palette there is nothing to
    // map to.
    if (!picture || picture->depth != 32 || picture->width != 160 || picture->height != 205 || !mebo_palette)
        return nullptr;
    cbitmap *label = mebo_create_bitmap(CART_LABEL_SIDE, CART_LABEL_SIDE, 8);
    if (!label) return nullptr;
    nearest_colours nearest;
    for (int y = 0; y < CART_LABEL_SIDE; y++) {
        // Each row is read as 32-bit pixels, starting at the label square's corner.
        const uint32_t *in = (const uint32_t *)picture->rows[CART_LABEL_Y + y] + CART_LABEL_X;
        for (int x = 0; x < CART_LABEL_SIDE; x++) label->rows[y][x] = nearest.of(in[x]);
    }
    return label;
}

cbitmap *create_label_from_file(const char *path) {
    if (!path) return nullptr;
    // ".png" anywhere in the path takes the picture route.
    if (std::strstr(path, ".png")) {
        cbitmap *picture = mebo_load_png(path);
        cbitmap *label = label_from_cart_picture(picture);
        mebo_destroy_bitmap(picture);
        return label;
    }
    vemox_cart *cart = mebo_load_vemox_cart(path);
    cbitmap *label = nullptr;
    if (cart && cart->label) {
        // The label is copied because the cart, with its label, is destroyed below.
        label = mebo_create_bitmap(cart->label->width, cart->label->height, 8);
        if (label) mebo_blit(cart->label, label, 0, 0, 0, 0, label->width, label->height);
    }
    mebo_destroy_vemox_cart(cart);
    return label;
}

int get_platform_char() {
#if defined(__APPLE__)
    return 'x';
#elif defined(__arm__) || defined(__aarch64__)
    return 'r';
#else
    return 'l';
#endif
}
