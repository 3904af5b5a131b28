#include "cart/png.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>


#include "cart/cart.h"
#include "cart/image.h"
#include "cart/label.h"
#include "cart/text.h"
#include "cart/hooks.h"
#include "cart/working_state.h"
#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/png_library.h"
#include "framework/sha1.h"
#include "framework/text.h"

// Largest PNG cart file read: far above any 160x205 picture, however stored.
static const int png_cart_max_file = CART_FILE_MAX;
static_assert(png_cart_max_file == 1 << 20, "the refusal's text names the limit");
static const int title_line_max = 31;
static const uint32_t title_colour = 0xFFFFF8F0;
static const uint32_t tag_colour = 0xFFA0A0A0;

const char *png_load_error_text(int code) {
    switch (code) {
    case PNG_LOAD_OK: return "loaded";
    case PNG_LOAD_NOT_PNG: return "not a readable png file";
    case PNG_LOAD_NO_STREAM: return "could not open file";
    case PNG_LOAD_FUTURE: return "future cart version refused";
    case PNG_LOAD_CORRUPTED: return "cartridge data is corrupted";
    case PNG_LOAD_WRONG_SIZE: return "picture is not 160x205";
    case PNG_LOAD_NOT_CART: return "picture is not a cart";
    case PNG_LOAD_TOO_BIG: return "png cart larger than 1 MiB refused";
    default: return "unknown png load error";
    }
}

// SHA-1 of the 32 KiB image at the payload's start, as 20 bytes.
static void payload_digest(const uint8_t *payload, uint8_t *digest) {
    char text[MEBO_SHA1_TEXT_SIZE];
    mebo_sha1(payload, CART_32K_SIZE, text);
    for (int i = 0; i < 20; i++) digest[i] = (uint8_t)(hexchar2int(text[2 * i]) << 4 | hexchar2int(text[2 * i + 1]));
}

void draw_cart_comment(cbitmap *b, const char *text, int x, int y) {
    if (!text || text[0] != '-' || text[1] != '-') return;
    text += 2;
    if (*text == ' ') text++;
    char line[title_line_max + 1];
    int n = 0;
    while (n < title_line_max && text[n] && text[n] != '\n') {
        line[n] = text[n];
        n++;
    }
    line[n] = 0;
    mebo_draw_text_ex(b, line, font_pod(), x, y, MEBO_TEXT_ONE_COLOUR, title_colour);
}

// The visible cartridge: template, label and title lines.
static void draw_cart_picture(cbitmap *b, const vemox_cart *cart) {
    mebo_clear_bitmap(b);
    cbitmap *tmpl = (cbitmap *)cpod_get_item(resource_pod(), CART_PNG_TEMPLATE_ITEM, CPOD_BITMAP);
    if (tmpl) mebo_blit(tmpl, b, 0, 0, 0, 0, tmpl->width, tmpl->height);
    if (cart->label) mebo_blit(cart->label, b, 0, 0, CART_LABEL_X, CART_LABEL_Y, CART_LABEL_SIDE, CART_LABEL_SIDE);
    const char *code = cart->code ? cart->code : "";
    draw_cart_comment(b, code, 18, 167);
    const char *second = std::strchr(code, '\n');
    if (second) draw_cart_comment(b, second + 1, 18, 175);
    mebo_draw_text_ex(b, "vemo-x cartridge", font_pod(), 18, 187, MEBO_TEXT_ONE_COLOUR, tag_colour);
}

cbitmap *make_vemox_cart_png_bitmap(const vemox_cart *cart, int *result) {
    // Given back however the call ends: it may wait for a later slice, and
    // be ended there.
    struct block {
        uint8_t *bytes = (uint8_t *)mebo_malloc(CART_PNG_PAYLOAD);
        ~block() { mebo_free(bytes); }
    } payload_block;
    uint8_t *payload = payload_block.bytes;
    if (!payload) {
        *result = -1;
        return nullptr;
    }
    *result = save_vemox_cart_32k(cart, payload);
    if (*result != 0) return nullptr;
    const uint8_t version_block[6] = {CART_PNG_VERSION, 0, 2, 1, (uint8_t)get_platform_char(), 0};
    std::memcpy(payload + CART_PNG_VERSION_AT, version_block, sizeof version_block);
    payload_digest(payload, payload + CART_PNG_DIGEST_AT);
    // The picture and its encoding come next, as dear as the code writer.
    cart_work_progress(CART_WORK_PICTURE);

    cbitmap *b = mebo_create_bitmap(CART_PNG_WIDTH, CART_PNG_HEIGHT, 32);
    if (!b) {
        *result = -1;
        return nullptr;
    }
    draw_cart_picture(b, cart);
    // Pixel bytes come blue, green, red, alpha; each keeps two payload bits.
    for (int i = 0; i < CART_PNG_PAYLOAD * 4; i++)
        b->pixels[i] = (uint8_t)((b->pixels[i] & 0xFC) | ((payload[i / 4] >> ((i % 4) * 2)) & 3));
    return b;
}

int save_vemox_cart_png(const vemox_cart *cart, const char *path) {
    int result;
    cbitmap *b = make_vemox_cart_png_bitmap(cart, &result);
    if (!b) return result == 1 ? 1 : 2;
    result = mebo_save_png(path, b, MEBO_PNG_RGBA_QUICK) == 0 ? 0 : 2;
    mebo_destroy_bitmap(b);
    return result;
}

int save_vemox_cart_png_to_file(const vemox_cart *cart, cfile *f) {
    int result;
    cbitmap *b = make_vemox_cart_png_bitmap(cart, &result);
    if (!b) return result == 1 ? 1 : 2;
    unsigned char *png = nullptr;
    size_t size = 0;
    result = mebo_encode_png(b, &png, &size, MEBO_PNG_RGBA_QUICK) == 0 && mebo_fwrite(png, 1, (int)size, f) == (int)size ? 0 : 2;
    free(png);
    mebo_destroy_bitmap(b);
    return result;
}

// The stream's bytes from its position to its end in a new block, or null
// when there are none, when memory runs out, or (*too_big set) when there
// are more than png_cart_max_file.
static uint8_t *read_rest(cfile *f, int *size, bool *too_big) {
    *size = 0;
    *too_big = false;
    if (f->kind == CFILE_MEMORY) {
        int n = f->size - f->position;
        *too_big = n > png_cart_max_file;
        if (n <= 0 || *too_big || !f->data) return nullptr;
        uint8_t *block = (uint8_t *)mebo_malloc(n);
        if (!block) return nullptr;
        std::memcpy(block, f->data + f->position, (size_t)n);
        f->position += n;
        *size = n;
        return block;
    }
    int capacity = 0x10000, n = 0;
    uint8_t *block = (uint8_t *)mebo_malloc(capacity);
    while (block) {
        if (n == capacity) {
            if (capacity > png_cart_max_file) break;
            capacity *= 2;
            uint8_t *bigger = (uint8_t *)mebo_realloc(block, capacity);
            if (!bigger) break;
            block = bigger;
        }
        int got = mebo_fread(block + n, 1, capacity - n, f);
        if (got <= 0) {
            if (n == 0 || n > png_cart_max_file) break;
            *size = n;
            return block;
        }
        n += got;
    }
    *too_big = n > png_cart_max_file;
    mebo_free(block);
    return nullptr;
}

// Whether the stream's next bytes are a PNG signature; the position stays.
static bool png_signature_next(cfile *f) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    uint8_t head[8];
    int got = mebo_fread(head, 1, sizeof head, f);
    if (got > 0) mebo_fseek(f, -got, 1);
    return got == (int)sizeof head && std::memcmp(head, signature, sizeof head) == 0;
}

// Decodes a PNG cart picture, its signature seen, into its payload; the
// png_load_error code.
static int decode_payload(cfile *f, uint8_t *payload) {
    int size;
    bool too_big;
    uint8_t *file = read_rest(f, &size, &too_big);
    if (!file) return too_big ? PNG_LOAD_TOO_BIG : PNG_LOAD_NOT_PNG;
    int error = PNG_LOAD_NOT_PNG;
    unsigned w = 0, h = 0;
    LodePNGState state;
    mebo_png().lodepng_state_init(&state);
    if (mebo_png().lodepng_inspect(&w, &h, &state, file, (size_t)size) == 0) {
        if (w != CART_PNG_WIDTH || h != CART_PNG_HEIGHT) {
            error = PNG_LOAD_WRONG_SIZE;
        } else {
            unsigned char *rgba = nullptr;
            if (mebo_decode_png(&rgba, &w, &h, file, (size_t)size, LCT_RGBA, 8, 0) == 0 && rgba &&
                w == CART_PNG_WIDTH && h == CART_PNG_HEIGHT) {
                for (int k = 0; k < CART_PNG_PAYLOAD; k++) {
                    const unsigned char *p = rgba + 4 * k;  // red, green, blue, alpha
                    payload[k] = (uint8_t)((p[2] & 3) | (p[1] & 3) << 2 | (p[0] & 3) << 4 | (p[3] & 3) << 6);
                }
                error = PNG_LOAD_OK;
            }
            free(rgba);
        }
    }
    mebo_png().lodepng_state_cleanup(&state);
    mebo_free(file);
    return error;
}

vemox_cart *load_vemox_cart_png_from_file(cfile *f) {
    wcart.png_load_error = PNG_LOAD_OK;
    if (!f) {
        wcart.png_load_error = PNG_LOAD_NO_STREAM;
        return nullptr;
    }
    // Every text cart is tried as a picture first: it is refused on its
    // first bytes, before any block is taken for it.
    if (!png_signature_next(f)) {
        wcart.png_load_error = PNG_LOAD_NOT_PNG;
        return nullptr;
    }
    // A successful decode fills the payload whole; it is left unfilled, so
    // that a picture that is no cart costs no pages.
    std::unique_ptr<uint8_t[]> payload_buffer(new (std::nothrow) uint8_t[CART_PNG_PAYLOAD]);
    uint8_t *payload = payload_buffer.get();
    if (!payload) {
        wcart.png_load_error = PNG_LOAD_NOT_PNG;
        return nullptr;
    }
    vemox_cart *cart = nullptr;
    int error = decode_payload(f, payload);
    int version = error == PNG_LOAD_OK ? payload[CART_PNG_VERSION_AT] : 0;
    // A stored digest of zeros is not checked.
    uint8_t digest[20], zero[20] = {};
    if (error == PNG_LOAD_OK) payload_digest(payload, digest);
    const uint8_t *stored = payload + CART_PNG_DIGEST_AT;
    bool mismatch = error == PNG_LOAD_OK && std::memcmp(stored, zero, 20) != 0 && std::memcmp(stored, digest, 20) != 0;
    // Pixels that carry no check and no version a cart has: any other picture
    // of the size. A cart of a later version still carries its check.
    if (mismatch && (version == 0 || version > CART_PNG_VERSION)) error = PNG_LOAD_NOT_CART;
    if (error == PNG_LOAD_OK && version > CART_PNG_VERSION) {
        if (!wcart.accept_future) {
            char line[64];
            snprintf(line, sizeof line, "future version: %d", version);
            cart_print(line, 7);
            error = PNG_LOAD_FUTURE;
        } else {
            cart_message("loading future cart version", 1500);
        }
    }
    if (error == PNG_LOAD_OK) {
        cart = mismatch ? nullptr : mebo_create_vemox_cart();
        if (cart) cart->version = version;
        // A crafted payload may carry a digest that matches malformed code.
        if (mismatch || (cart && load_vemox_cart_32k(cart, payload) != 0)) {
            cart_print("cartridge data is corrupted", 7);
            error = PNG_LOAD_CORRUPTED;
        } else if (!cart) {
            error = PNG_LOAD_NOT_PNG;  // out of memory
        }
    }
    if (error != PNG_LOAD_OK) {
        mebo_destroy_vemox_cart(cart);
        cart = nullptr;
    }
    wcart.png_load_error = error;
    return cart;
}

vemox_cart *load_vemox_cart_png(const char *path) {
    cfile *f = path ? mebo_fopen(path, "rb") : nullptr;
    vemox_cart *cart = load_vemox_cart_png_from_file(f);
    mebo_fclose(f);
    if (cart) cart->label = create_label_from_file(path);
    return cart;
}
