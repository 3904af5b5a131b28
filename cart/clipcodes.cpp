/*
 * Turns cart sound data and 8-bit pictures into bracketed lowercase hexadecimal codes and reads
 * them back, and copies whole files to and from the "[cart]" form. Every writer runs a fill
 * function through write_code, which supplies a buffer and hands the result to the caller's buffer
 * or the clipboard. code_writer keeps the text NUL-terminated after each append, and code_reader
 * turns missing or non-hex digits into 0 without moving past the text's end.
 */
#include "cart/clipcodes.h"

#include <cstdio>
#include <cstring>

#include "cart/cart.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/sdl2.h"

namespace {

// Appends lowercase hexadecimal digits and tags to a code; the writers
// bound their input so that a code always fits in BBS_CODE_SIZE.
struct code_writer {
    char *out;
    int length;
    void text(const char *s) {
        size_t n = std::strlen(s);
        std::memcpy(out + length, s, n);
        length += (int)n;
        out[length] = 0;
    }
    void digits(int value, int count) {
        static const char hex[] = "0123456789abcdef";
        // Most significant digit first: digits(0x3a, 2) writes "3a", and digits(5, 1) writes "5".
        for (int i = count - 1; i >= 0; i--) out[length++] = hex[(value >> (4 * i)) & 15];
        out[length] = 0;
    }
};

// Reads hexadecimal digits from a text, never past its end.
struct code_reader {
    const char *at;
    int digit() {
        // At the end it returns 0 without advancing, so a short text reads as trailing zeros and
        // repeated calls stay at the NUL.
        if (!*at) return 0;
        char c = *at++;
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return 0;
    }
    int number(int count) {
        int v = 0;
        // Big-endian accumulation: the characters "1f" give (1 << 4) | 15 = 31.
        for (int i = 0; i < count; i++) v = v << 4 | digit();
        return v;
    }
};

int clamp_count(int n) { return n < 0 ? 0 : n > 64 ? 64 : n; }

void write_sfx_block(code_writer &w, const vemox_cart *cart, int s) {
    // Each block is the sfx number and then its 68 image bytes, 138 digits in all, in the layout
    // cart_image_read packs.
    w.digits(s, 2);
    for (int c = 0; c < CART_SFX_BYTES; c++) w.digits(cart_image_read(cart, CART_ADDR_SFX + CART_SFX_BYTES * s + c), 2);
}

// Hands a finished code to the caller's buffer or to the clipboard.
int deliver(const char *code, int length, char *buffer, int flag) {
    if (buffer) {
        std::memcpy(buffer, code, (size_t)length + 1);
    } else if (flag) {
        mebo_set_clipboard_text_preemptive(code);
    } else {
        mebo_set_clipboard_text(code);
    }
    return length;
}

// Runs a writer into the caller's buffer or a block of its own.
template <typename Fill>
int write_code(char *buffer, int flag, Fill fill) {
    char *own = buffer ? nullptr : (char *)mebo_malloc(BBS_CODE_SIZE);
    if (!buffer && !own) return -1;
    code_writer w{buffer ? buffer : own, 0};
    w.out[0] = 0;
    fill(w);
    // With a caller's buffer the code is already in place, so only the length is returned.
    // Otherwise the own block is delivered before it is freed.
    int result = buffer ? w.length : deliver(own, w.length, nullptr, flag);
    mebo_free(own);
    return result;
}

}  // namespace

int convert_sfxes_to_bbs_code(const vemox_cart *cart, int n, char *buffer, int flag) {
    n = clamp_count(n);
    return write_code(buffer, flag, [&](code_writer &w) {
        w.text("[sfx]");
        w.digits(n, 2);
        // The second count is the pattern count, which is 0 here; convert_bbs_code_to_song reads
        // this header as sfx count then pattern count.
        w.digits(0, 2);
        for (int s = 0; s < n; s++) write_sfx_block(w, cart, s);
        w.text("[/sfx]");
    });
}

int convert_patterns_to_bbs_code(const vemox_cart *cart, int n, char *buffer, int flag) {
    n = clamp_count(n);
    // The sfx the patterns need, each once: instruments first, then the
    // channels' own sfx, both in pattern and channel order.
    int listed[64], count = 0;
    bool seen[64] = {};
    auto list = [&](int s) {
        if (!seen[s]) {
            seen[s] = true;
            listed[count++] = s;
        }
    };
    for (int p = 0; p < n; p++)
        for (int k = 0; k < 4; k++) {
            int s = cart->music[p][k];
            // Channel values 64-127 mean no sfx and are skipped, but they are still written as two
            // digits in the pattern rows.
            if (s < 0 || s > 63) continue;
            for (const sfx_note &note : cart->sfx[s].notes)
                if (note.custom) list(note.waveform & 7);
        }
    for (int p = 0; p < n; p++)
        for (int k = 0; k < 4; k++)
            if (cart->music[p][k] >= 0 && cart->music[p][k] <= 63) list(cart->music[p][k]);
    return write_code(buffer, flag, [&](code_writer &w) {
        w.text("[sfx]");
        w.digits(count, 2);
        w.digits(n, 2);
        for (int i = 0; i < count; i++) write_sfx_block(w, cart, listed[i]);
        for (int p = 0; p < n; p++) {
            for (int k = 0; k < 4; k++) w.digits(cart->music[p][k], 2);
            // Only the low four bits are kept, one per channel, so this field is a single digit.
            w.digits(cart->music_flags[p] & 15, 1);
        }
        w.text("[/sfx]");
    });
}

int convert_bmp_to_bbs_code(const cbitmap *b, char *buffer, int flag) {
    // Sides of at most 255 keep the code within BBS_CODE_SIZE: 255 * 255 = 65,025 pixel digits
    // plus tags and header.
    if (!b || b->depth != 8 || b->width > 255 || b->height > 255) return -1;
    return write_code(buffer, flag, [&](code_writer &w) {
        w.text("[gfx]");
        w.digits(b->width, 2);
        w.digits(b->height, 2);
        for (int y = 0; y < b->height; y++)
            for (int x = 0; x < b->width; x++) w.digits(b->rows[y][x] & 15, 1);
        w.text("[/gfx]");
    });
}

vemox_cart *convert_bbs_code_to_song(const char *text) {
    const char *tag = text ? std::strstr(text, "[sfx]") : nullptr;
    if (!tag) return nullptr;
    code_reader r{tag + 5};
    int sfx_count = r.number(2), pattern_count = r.number(2);
    vemox_cart *cart = mebo_create_vemox_cart();
    if (!cart) return nullptr;
    for (int i = 0; i < sfx_count; i++) {
        // The mask keeps the index within the cart's 64 sfx. Writing through cart_image_write
        // unpacks the bytes into notes and fields as the image mapping does.
        int s = r.number(2) & 0x3F;
        for (int c = 0; c < CART_SFX_BYTES; c++)
            cart_image_write(cart, CART_ADDR_SFX + CART_SFX_BYTES * s + c, r.number(2));
    }
    for (int i = 0; i < pattern_count; i++) {
        int channels[4];
        for (int &v : channels) v = r.number(2);
        int flags = r.number(1);
        // The digits are still read first so that later patterns keep their place in the text.
        if (i >= 64) continue;  // the cart holds 64 patterns
        for (int k = 0; k < 4; k++) cart->music[i][k] = channels[k];
        cart->music_flags[i] = flags;
    }
    cart->gff[0] = pattern_count > 0 ? 64 : sfx_count;
    cart->gff[1] = pattern_count;
    return cart;
}

cbitmap *convert_bbs_code_to_bmp(const char *text) {
    const char *tag = text ? std::strstr(text, "[gfx]") : nullptr;
    if (!tag) return nullptr;
    code_reader r{tag + 5};
    int width = r.number(2), height = r.number(2);
    cbitmap *b = mebo_create_bitmap(width, height, 8);
    if (!b) return nullptr;
    mebo_clear_bitmap(b);
    // Every digit advances k even past the last pixel, so extra digits are read and dropped rather
    // than wrapping onto earlier rows.
    for (int k = 0; *r.at && *r.at != '['; k++) {
        int v = r.digit();
        if (k < width * height) b->rows[k / width][k % width] = (uint8_t)v;
    }
    return b;
}

int convert_binary_file_to_hex(const char *source, const char *target) {
    cfile *in = mebo_fopen(source, "rb");
    if (!in) return 1;
    uint8_t *bytes = (uint8_t *)mebo_malloc(BBS_CART_FILE_MAX);
    int n = 0;
    // fread may return fewer bytes than asked, so reading loops until end, error or the size cap.
    // If allocation failed, the loop is skipped and the source is still closed before returning 1.
    while (bytes && n < BBS_CART_FILE_MAX) {
        int got = mebo_fread(bytes + n, 1, BBS_CART_FILE_MAX - n, in);
        if (got <= 0) break;
        n += got;
    }
    mebo_fclose(in);
    if (!bytes) return 1;
    FILE *out = std::fopen(target, "w");
    if (!out) {
        mebo_free(bytes);
        return 2;
    }
    bool failed = std::fputs("[cart]", out) < 0;
    for (int i = 0; i < n && !failed; i++) failed = std::fprintf(out, "%02x", bytes[i]) != 2;
    failed = failed || std::fputs("[/cart]", out) < 0;
    // fclose comes first in this expression, so the file is closed even after a failed write.
    failed = std::fclose(out) != 0 || failed;
    mebo_free(bytes);
    return failed ? 3 : 0;
}

int convert_hex_to_binary_file(const char *text, const char *target) {
    FILE *out = std::fopen(target, "wb");
    if (!out) return 1;
    // The opening tag's six characters, or as many as the text has.
    const char *p = text ? text : "";
    // The six characters are skipped without being checked against "[cart]".
    for (int i = 0; i < 6 && *p; i++) p++;
    code_reader r{p};
    bool failed = false;
    while (!failed && *r.at && *r.at != '[' && r.at[1]) failed = std::fputc(r.number(2), out) == EOF;
    failed = std::fclose(out) != 0 || failed;
    return failed ? 1 : 0;
}
