/*
 * Routes each byte of a 64 KiB console address space to where it lives. Addresses below
 * CART_IMAGE_SIZE go to the cart image, 0x5E00-0x5EFF to the cdata words, 0x5F00-0x5F7F to the
 * draw, audio, random-seed and button registers kept as fields of the console state, 0x5F80-0x5FFF
 * to GPIO, 0x6000-0x7FFF to the draw page as packed pixels, and 0x8000 up to RAM alone, open only
 * while bit 4 of 0x5F36 is set. Peek reads those same fields back, so a poke then a peek
 * round-trips through the state the drawing code uses. Copy and fill are built from poke and peek
 * one byte at a time, apart from a ranged path for copies wholly inside the cart image.
 */
#include "console/mem.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "cart/cart.h"
#include "console/button.h"
#include "console/gpio.h"
#include "console/present.h"
#include "console/runtime_error.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/not_traced.h"
#include "lua/lrandom.h"

namespace {

constexpr int RAM_ONLY_AUDIO_FIRST = 0x5F54;  // audio values the mixer reads
constexpr int RAM_ONLY_AUDIO_LAST = 0x5F5B;

bool upper_enabled(const vemox_state *console) { return console->ram[0x5F36] & 16; }

// The image bytes the audio thread reads must be stored untorn.
void store_ram(vemox_state *console, int a, int value) {
    if (a >= RAM_ONLY_AUDIO_FIRST && a <= RAM_ONLY_AUDIO_LAST)
        std::atomic_ref<unsigned char>(console->ram[a]).store((unsigned char)value, std::memory_order_relaxed);
    else
        console->ram[a] = (unsigned char)value;
}

// A signed 32-bit shadow written and read as two bytes: the high byte sign-
// extends, the low byte keeps the rest.
void set_low_byte(int &shadow, int b) { shadow = (shadow & ~0xFF) | b; }
// Example: shadow 0x0012 and byte 0xFF give -256 + 0x12 = -238.
void set_high_byte(int &shadow, int b) { shadow = (int)(signed char)b * 256 + (shadow & 0xFF); }
// Reads back what the setters wrote: for -238 the high byte is 0xFF and the low byte 0x12.
int half_byte(int shadow, int high) { return (high ? shadow >> 8 : shadow) & 0xFF; }

// The page clip follows the four clip registers at once, so a poke to any of them affects the next
// draw.
void apply_clip_shadows(vemox_state *console) {
    vemox_draw_state &d = console->draw_state;
    if (console->draw_page) mebo_set_clip(console->draw_page, d.clip_x0, d.clip_y0, d.clip_x1, d.clip_y1);
}

void write_register(vemox_state *console, int a, int b) {
    vemox_draw_state &d = console->draw_state;
    // Only 0x5F00-0x5F7F reach here; 0x5F00-0x5F0F are draw palette entries, kept as the full
    // byte.
    if (a < 0x5F10) {
        d.draw_pal[a - 0x5F00] = b;
        return;
    }
    if (a < 0x5F20) {
        d.screen_pal[a - 0x5F10] = b;
        // A screen palette byte with bit 7 set also calls activate_extpal_glitch.
        if (b & 0x80) activate_extpal_glitch();
        return;
    }
    if (a >= 0x5F40 && a <= 0x5F43) {
        int i = a - 0x5F40;
        // Each byte at 0x5F40-0x5F43 packs two effect values: the low nibble goes to slot i, the
        // high nibble to slot 4 + i.
        vemox_set_audio_fx(i, b & 15);
        vemox_set_audio_fx(4 + i, b >> 4);
        return;
    }
    if (a >= 0x5F44 && a <= 0x5F4B) {
        // 0x5F44-0x5F4B are two 32-bit seed words, low byte first: 0x5F46 is byte 2 of word 0.
        int word = (a - 0x5F44) >> 2, shift = ((a - 0x5F44) & 3) * 8;
        uint32_t seed = get_rand_seed(word);
        seed = (seed & ~(0xFFu << shift)) | (uint32_t)b << shift;
        set_rand_seed(word, seed);
        return;
    }
    if (a >= 0x5F4C && a <= 0x5F53) {
        buttons_register_write(a - 0x5F4C, b);
        return;
    }
    switch (a) {
    case 0x5F20:
        d.clip_x0 = b;
        apply_clip_shadows(console);
        break;
    case 0x5F21:
        d.clip_y0 = b;
        apply_clip_shadows(console);
        break;
    case 0x5F22:
        d.clip_x1 = b;
        apply_clip_shadows(console);
        break;
    case 0x5F23:
        d.clip_y1 = b;
        apply_clip_shadows(console);
        break;
    case 0x5F25: d.pen = b; break;
    case 0x5F26: d.cursor_x = b; break;
    case 0x5F27: d.cursor_y = b; break;
    case 0x5F28: set_low_byte(d.camera_x, b); break;
    case 0x5F29: set_high_byte(d.camera_x, b); break;
    case 0x5F2A: set_low_byte(d.camera_y, b); break;
    case 0x5F2B: set_high_byte(d.camera_y, b); break;
    case 0x5F2C: d.screen_mode = b; break;
    // Only the low 24 bits of fill_pattern are exposed, one byte each at 0x5F31-0x5F33; its higher
    // bits are kept.
    case 0x5F31: d.fill_pattern = (d.fill_pattern & ~0xFF) | b; break;
    case 0x5F32: d.fill_pattern = (d.fill_pattern & ~0xFF00) | b << 8; break;
    case 0x5F33: d.fill_pattern = (d.fill_pattern & ~0xFF0000) | b << 16; break;
    case 0x5F35: d.line_invalid = b; break;
    case 0x5F3C: set_low_byte(d.line_x, b); break;
    case 0x5F3D: set_high_byte(d.line_x, b); break;
    case 0x5F3E: set_low_byte(d.line_y, b); break;
    case 0x5F3F: set_high_byte(d.line_y, b); break;
    case 0x5F5E:
        // The plane mask byte splits into a write mask (low nibble) and a read mask (high nibble).
        d.plane_mask = b;
        d.write_mask = b & 15;
        d.read_mask = b >> 4;
        break;
    default: break;  // RAM only
    }
}

int read_register(const vemox_state *console, int a) {
    const vemox_draw_state &d = console->draw_state;
    // Each shadow is masked to one byte on the way out, so a wider value set elsewhere reads back
    // truncated.
    if (a < 0x5F10) return d.draw_pal[a - 0x5F00] & 0xFF;
    if (a < 0x5F20) return d.screen_pal[a - 0x5F10] & 0xFF;
    if (a >= 0x5F40 && a <= 0x5F43) {
        int i = a - 0x5F40;
        // The effect values are read atomically since the audio thread uses them too.
        int lo = std::atomic_ref<int>(const_cast<int &>(console->audio_fx[i])).load(std::memory_order_relaxed);
        int hi = std::atomic_ref<int>(const_cast<int &>(console->audio_fx[4 + i])).load(std::memory_order_relaxed);
        return ((hi << 4) & 0xFF) | (lo & 15);
    }
    if (a >= 0x5F44 && a <= 0x5F4B) return (get_rand_seed((a - 0x5F44) >> 2) >> (((a - 0x5F44) & 3) * 8)) & 0xFF;
    if (a >= 0x5F4C && a <= 0x5F53) return buttons_register_read(a - 0x5F4C, console->ram[a]);
    if (a >= RAM_ONLY_AUDIO_FIRST && a <= RAM_ONLY_AUDIO_LAST)
        return std::atomic_ref<unsigned char>(const_cast<unsigned char &>(console->ram[a]))
            .load(std::memory_order_relaxed);
    switch (a) {
    case 0x5F20: return d.clip_x0 & 0xFF;
    case 0x5F21: return d.clip_y0 & 0xFF;
    case 0x5F22: return d.clip_x1 & 0xFF;
    case 0x5F23: return d.clip_y1 & 0xFF;
    case 0x5F25: return d.pen & 0xFF;
    case 0x5F26: return d.cursor_x & 0xFF;
    case 0x5F27: return d.cursor_y & 0xFF;
    case 0x5F28: return half_byte(d.camera_x, 0);
    case 0x5F29: return half_byte(d.camera_x, 1);
    case 0x5F2A: return half_byte(d.camera_y, 0);
    case 0x5F2B: return half_byte(d.camera_y, 1);
    case 0x5F2C: return d.screen_mode & 0xFF;
    case 0x5F31: return d.fill_pattern & 0xFF;
    case 0x5F32: return (d.fill_pattern >> 8) & 0xFF;
    case 0x5F33: return (d.fill_pattern >> 16) & 0xFF;
    case 0x5F35: return d.line_invalid & 0xFF;
    case 0x5F3C: return half_byte(d.line_x, 0);
    case 0x5F3D: return half_byte(d.line_x, 1);
    case 0x5F3E: return half_byte(d.line_y, 0);
    case 0x5F3F: return half_byte(d.line_y, 1);
    case 0x5F5E: return d.plane_mask & 0xFF;
    default: return console->ram[a];  // RAM only
    }
}

void write_cdata_byte(vemox_state *console, int a, int b) {
    // Each four addresses from 0x5E00 share one int word, address a filling byte a & 3: 0x5E05 is
    // byte 1 of word 1.
    int &word = console->cdata_words[(a - 0x5E00) >> 2];
    int shift = (a & 3) * 8;
    int changed = (int)(((uint32_t)word & ~(0xFFu << shift)) | (uint32_t)b << shift);
    // The dirty flag is set only when the word actually changes, so rewriting the same byte leaves
    // it as it was.
    if (changed != word) console->cdata_dirty = 1;
    word = changed;
}

// Screen bytes hold two pixels, the left one in the low nibble.
uint8_t *screen_pixels(vemox_state *console, int a) {
    // Each 64-byte row of screen memory is one 128-pixel page row: 0x6041 is row 1, pixels 2 and
    // 3.
    int off = a - 0x6000;
    return console->draw_page->rows[off >> 6] + (off & 63) * 2;
}

}  // namespace

void vemox_set_audio_fx(int i, int value) {
    std::atomic_ref<int>(pstate.audio_fx[i]).store(value, std::memory_order_relaxed);
}

void vemox_poke(vemox_state *console, vemox_cart *cart, int address, int value) {
    int a = address & 0xFFFF, b = value & 0xFF;
    // Upper memory while it is disabled raises a runtime error and writes nothing, not even RAM.
    if (console && a >= 0x8000 && !upper_enabled(console)) {
        vemox_runtime_error("bad memory access");
        return;
    }
    // While a reset is pending, writes to 0x4300-0x5EFF are dropped entirely.
    if (pstate.reset_pending > 0 && a >= 0x4300 && a <= 0x5EFF) return;
    // Every address is stored in RAM first, so the RAM copy mirrors image, register and screen
    // bytes; from 0x8000 RAM is the only storage.
    if (console) store_ram(console, a, b);
    if (a >= 0x8000) return;
    // The cart image takes the byte whether or not a console is given.
    if (a < CART_IMAGE_SIZE) {
        if (cart) cart_image_write(cart, a, b);
        return;
    }
    // Without a console nothing past the image is written; addresses from CART_IMAGE_SIZE to
    // 0x5DFF live in RAM alone.
    if (!console || a < 0x5E00) return;
    if (a < 0x5F00) {
        write_cdata_byte(console, a, b);
    } else if (a < 0x5F80) {
        write_register(console, a, b);
    } else if (a < 0x6000) {
        gpio_write(a - 0x5F80, b);
    } else if (console->draw_page) {
        uint8_t *px = screen_pixels(console, a);
        px[0] = (uint8_t)(b & 15);
        px[1] = (uint8_t)(b >> 4);
    }
}

int vemox_peek(vemox_state *console, vemox_cart *cart, int address) {
    int a = address & 0xFFFF;
    // Peek follows poke's map but returns 0 for disabled upper memory instead of raising an error,
    // and 0 for anything past the image when no console is given.
    if (console && a >= 0x8000) return upper_enabled(console) ? console->ram[a] : 0;
    if (a < CART_IMAGE_SIZE) return cart ? cart_image_read(cart, a) : 0;
    if (!console) return 0;
    if (a < 0x5E00) return console->ram[a];
    if (a < 0x5F00) return ((uint32_t)console->cdata_words[(a - 0x5E00) >> 2] >> ((a & 3) * 8)) & 0xFF;
    if (a < 0x5F80) return read_register(console, a);
    if (a < 0x6000) return gpio_read(a - 0x5F80) & 0xFF;
    if (!console->draw_page) return console->ram[a];
    const uint8_t *px = screen_pixels(console, a);
    // Each pixel is masked to 4 bits, so a pixel holding higher bits reads back only its colour
    // nibble.
    return (px[1] & 15) << 4 | (px[0] & 15);
}

namespace {

// Inside the cart image the pokes reduce to the store and the cart's
// mapping. Every run starts by copying the whole image this way, so its
// branches are not traced.
MEBO_NOT_TRACED void copy_image_bytes(vemox_state *console, vemox_cart *cart, vemox_cart *source, int dest, int src,
                                      int len) {
    // A byte at a time when the source is the cart written: a later byte may
    // read one written before it.
    if (source && source == cart) {
        for (int i = 0; i < len; i++) {
            int b = cart_image_read(source, src + i);
            if (console) console->ram[dest + i] = (unsigned char)b;
            cart_image_write(cart, dest + i, b);
        }
        return;
    }
    // Other sources go through a 256-byte buffer, one range read and write per chunk; with a null
    // source the buffer is never filled and zeros are written.
    uint8_t bytes[256] = {};
    for (int at = 0; at < len; at += (int)sizeof bytes) {
        int n = std::min(len - at, (int)sizeof bytes);
        if (source) cart_image_read_range(source, src + at, bytes, n);
        if (console) std::memcpy(console->ram + dest + at, bytes, (size_t)n);
        if (cart) cart_image_write_range(cart, dest + at, bytes, n);
    }
}

}  // namespace

void vemox_poke_from_cart(vemox_state *console, vemox_cart *cart, vemox_cart *source, int dest, int src, int len) {
    // The ranged path needs both ranges inside the image: with dest 0x100, src 0x200, len must be
    // at most CART_IMAGE_SIZE - 0x200; otherwise each byte is peeked from the source cart alone
    // and poked through the full map.
    if (dest >= 0 && src >= 0 && len <= CART_IMAGE_SIZE - std::max(dest, src)) {
        copy_image_bytes(console, cart, source, dest, src, len);
        return;
    }
    for (int i = 0; i < len; i++) vemox_poke(console, cart, dest + i, vemox_peek(nullptr, source, src + i));
}

void vemox_memcpy(vemox_state *console, vemox_cart *cart, int dest, int src, int len) {
    // Lengths below 1 or over 32767 copy nothing.
    if (len <= 0 || len > 32767) return;
    // Copying forward when dest is below src and backward otherwise handles overlap: with dest
    // 0x10, src 0x12 and len 4, each source byte is read before it is overwritten.
    if (dest < src) {
        for (int i = 0; i < len; i++) vemox_poke(console, cart, dest + i, vemox_peek(console, cart, src + i));
    } else {
        for (int i = len - 1; i >= 0; i--) vemox_poke(console, cart, dest + i, vemox_peek(console, cart, src + i));
    }
}

void vemox_memset(vemox_state *console, vemox_cart *cart, int dest, int value, int len) {
    if (len < 1 || len > 32767) return;
    for (int i = 0; i < len; i++) vemox_poke(console, cart, dest + i, value);
}

static uint32_t peek_byte(uint32_t a) { return (uint32_t)vemox_peek(&pstate, pstate.work->cart, (int)(a & 0xFFFF)); }

// Takes the integer part of a raw 16.16 number wrapped to 16 bits: -1.0 gives 0xFFFF.
static uint32_t address_of(lua_Number x) { return (uint32_t)(x >> 16) & 0xFFFF; }

// The byte becomes the integer part of the 16.16 result, with no fraction.
lua_Number vemox_peek_1(lua_Number x) { return (lua_Number)(peek_byte(address_of(x)) << 16); }

lua_Number vemox_peek_2(lua_Number x) {
    uint32_t a = address_of(x);
    // Two bytes, low first, form the 16-bit integer part; peek_byte wraps a + 1 past 0xFFFF to 0.
    return (lua_Number)((peek_byte(a) << 16) + (peek_byte(a + 1) << 24));
}

lua_Number vemox_peek_4(lua_Number x) {
    // Four bytes, low first, fill the whole 16.16 value, the first two being the fraction.
    uint32_t a = address_of(x);
    return (lua_Number)(peek_byte(a) + (peek_byte(a + 1) << 8) + (peek_byte(a + 2) << 16) + (peek_byte(a + 3) << 24));
}
