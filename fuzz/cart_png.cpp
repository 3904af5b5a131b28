// Fuzz target for the PNG cart reader. The first byte picks the input:
//   0: the rest is a PNG file, read as a cart picture;
//   1: the rest (after a flag byte) is the payload the picture's low bits
//      carry, drawn into a 160x205 picture here so that the reader reaches
//      the version, digest and code checks; flag bit 0 makes the harness
//      store the right digest.
// A cart that loads must survive the 32 KiB image round trip unchanged.
#include <lodepng.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cart/cart.h"
#include "cart/image.h"
#include "cart/png.h"
#include "console/hooks.h"
#include "console/print_hook.h"
#include "framework/disk.h"
#include "framework/sha1.h"
#include "cart/working_state.h"

static void quiet(const char *, int) {}

// A PNG file whose pixels' low bits carry the payload.
static std::vector<uint8_t> picture_of(const uint8_t *payload, size_t size, bool fix_digest) {
    std::vector<uint8_t> bytes(CART_PNG_PAYLOAD, 0);
    std::memcpy(bytes.data(), payload, size < bytes.size() ? size : bytes.size());
    if (fix_digest) {
        char text[MEBO_SHA1_TEXT_SIZE];
        mebo_sha1(bytes.data(), CART_32K_SIZE, text);
        for (int i = 0; i < 20; i++) {
            unsigned v;
            std::sscanf(text + 2 * i, "%2x", &v);
            bytes[CART_PNG_DIGEST_AT + i] = (uint8_t)v;
        }
    }
    std::vector<uint8_t> rgba((size_t)CART_PNG_PAYLOAD * 4);
    for (int k = 0; k < CART_PNG_PAYLOAD; k++) {
        uint8_t b = bytes[k];
        rgba[4 * k] = (uint8_t)(0x80 | ((b >> 4) & 3));      // red
        rgba[4 * k + 1] = (uint8_t)(0x40 | ((b >> 2) & 3));  // green
        rgba[4 * k + 2] = (uint8_t)(0x20 | (b & 3));         // blue
        rgba[4 * k + 3] = (uint8_t)(0xFC | ((b >> 6) & 3));  // alpha
    }
    unsigned char *png = nullptr;
    size_t png_size = 0;
    std::vector<uint8_t> file;
    if (lodepng_encode32(&png, &png_size, rgba.data(), CART_PNG_WIDTH, CART_PNG_HEIGHT) == 0)
        file.assign(png, png + png_size);
    free(png);
    return file;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    vemox_install_console_hooks();
    console_print_hook = quiet;
    std::vector<uint8_t> file;
    if (data[0] == 1 && size >= 2)
        file = picture_of(data + 2, size - 2, data[1] & 1);
    else
        file.assign(data + 1, data + size);
    cfile *f = mebo_fopen_memory(file.empty() ? nullptr : file.data(), (int)file.size());
    vemox_cart *cart = load_vemox_cart_png_from_file(f);
    mebo_fclose(f);
    if ((cart != nullptr) != (wcart.png_load_error == PNG_LOAD_OK)) std::abort();
    if (cart) {
        std::vector<uint8_t> image(CART_32K_SIZE);
        if (save_vemox_cart_32k(cart, image.data()) == 0) {
            vemox_cart *again = mebo_create_vemox_cart();
            if (load_vemox_cart_32k(again, image.data()) != 0 || std::strcmp(again->code, cart->code) != 0)
                std::abort();
            for (int a = 0; a < CART_IMAGE_SIZE; a++)
                if (cart_image_read(again, a) != cart_image_read(cart, a)) std::abort();
            mebo_destroy_vemox_cart(again);
        }
        mebo_destroy_vemox_cart(cart);
    }
    return 0;
}
