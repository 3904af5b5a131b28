#include "cart/cart.h"

#include <algorithm>
#include <cstring>

#include "cart/hooks.h"
#include "cart/working_state.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/not_traced.h"
#include "framework/sanitizers.h"
#include "framework/undo.h"

#ifdef MEBO_ASAN
#include <sanitizer/asan_interface.h>
#endif

int cart_default_sfx_speed(int s) { return s == 0 ? 1 : 16; }

// The same for every cart made or reset: not traced.
MEBO_NOT_TRACED void cart_reset_sfx(vemox_cart *cart) {
    for (int s = 0; s < 64; s++) {
        cart->sfx[s] = sfx_record{};
        cart->sfx[s].speed = cart_default_sfx_speed(s);
    }
}

// Everything but the code and the two sheets, as a new cart has it.
static void reset_records(vemox_cart *cart) {
    cart_reset_sfx(cart);
    for (int p = 0; p < 64; p++) {
        for (int k = 0; k < 4; k++) cart->music[p][k] = 0x41 + k;
        cart->music_flags[p] = 0;
    }
    std::memset(cart->gff, 0, sizeof cart->gff);
    mebo_destroy_bitmap(cart->label);
    cart->label = nullptr;
    cart->version = 0;
    cart->legacy_applied = 0;
    for (cundostack *stack : cart->undo_stacks) {
        mebo_clear_undo_stack(stack);
        stack->tail_size = 0;
    }
    std::memset(cart->change_mask, 0xFF, sizeof cart->change_mask);
}

namespace {

// Records given back, kept for the next cart the thread makes: a reload or a
// cstore makes and drops one a call, and its 144 KiB given back to the
// system and taken again would grow and shrink the heap (fresh pages) each
// time. A load takes the record of the cart it replaces. Per thread, as
// disk.cpp keeps its write buffer: the cart's thread keeps its own, and a
// worker's go with it.
constexpr int RECORDS_KEPT = 2;

void free_record(vemox_cart *cart) {
    mebo_destroy_bitmap(cart->gfx);
    mebo_destroy_bitmap(cart->map);
    mebo_destroy_bitmap(cart->label);
    mebo_free(cart->code);
    for (cundostack *stack : cart->undo_stacks) mebo_destroy_undo_stack(stack);
    mebo_free(cart);
}

// The checked build poisons a kept record's code and sheets: a late read of
// a cart destroyed is still caught there. (Not the record itself: the leak
// checker finds the blocks through its pointers.)
void poison_record(vemox_cart *cart, bool poison) {
#ifdef MEBO_ASAN
    for (void *block : {(void *)cart->code, (void *)cart->gfx->pixels, (void *)cart->map->pixels}) {
        size_t size = (size_t)mebo_block_length(block);
        if (poison) ASAN_POISON_MEMORY_REGION(block, size);
        else ASAN_UNPOISON_MEMORY_REGION(block, size);
    }
#else
    (void)cart;
    (void)poison;
#endif
}

struct kept_records {
    vemox_cart *records[RECORDS_KEPT] = {};
    int count = 0;
    ~kept_records() { release(); }
    void release() {
        while (count > 0) {
            vemox_cart *cart = records[--count];
            poison_record(cart, false);
            free_record(cart);
        }
    }
};
thread_local kept_records kept;

}  // namespace

vemox_cart *mebo_create_vemox_cart() {
    if (kept.count > 0) {
        vemox_cart *cart = kept.records[--kept.count];
        poison_record(cart, false);
        cart_reset_as_new(cart);
        return cart;
    }
    vemox_cart *cart = (vemox_cart *)mebo_malloc((int)sizeof(vemox_cart));
    if (!cart) return nullptr;
    cart->code = (char *)mebo_malloc(CART_CODE_BLOCK);
    cart->gfx = mebo_create_bitmap(128, 128, 8);
    cart->map = mebo_create_bitmap(128, 64, 8);
    bool ok = cart->code && cart->gfx && cart->map;
    for (cundostack *&stack : cart->undo_stacks) {
        stack = mebo_create_undo_stack();
        ok = ok && stack;
    }
    if (!ok) {
        free_record(cart);
        return nullptr;
    }
    // Its blocks are new, zeroed and unclipped: clearing them again would
    // touch every page of them.
    reset_records(cart);
    return cart;
}

void cart_reset_as_new(vemox_cart *cart) {
    std::memset(cart->code, 0, CART_CODE_BLOCK);
    for (cbitmap *sheet : {cart->gfx, cart->map}) {
        mebo_clear_bitmap(sheet);
        mebo_reset_clip(sheet);
        sheet->user = 0;
    }
    reset_records(cart);
}

void mebo_destroy_vemox_cart(vemox_cart *cart) {
    if (!cart) return;
    if (cart_hooks.release_cart) cart_hooks.release_cart(cart);
    if (wcart.cart == cart) wcart.cart = nullptr;
    bool whole = cart->code && cart->gfx && cart->map;
    for (cundostack *stack : cart->undo_stacks) whole = whole && stack;
    if (!whole || kept.count == RECORDS_KEPT) {
        free_record(cart);
        return;
    }
    // Its label and undo steps are freed now, not when it is next taken.
    mebo_destroy_bitmap(cart->label);
    cart->label = nullptr;
    for (cundostack *stack : cart->undo_stacks) mebo_clear_undo_stack(stack);
    poison_record(cart, true);
    kept.records[kept.count++] = cart;
}

void cart_release_kept_records() { kept.release(); }

// ---------------------------------------------------------------------------
// Memory image
//
// Every run reads and writes the whole image (reload, hashing), so the
// mapping's branches are never news to a fuzzer: they are not traced.

// Sprite sheet byte at an address below 0x2000: two pixels, left one low.
MEBO_NOT_TRACED static uint8_t *sheet_pixels(const vemox_cart *cart, int address) {
    return cart->gfx->rows[address >> 6] + (address & 63) * 2;
}

MEBO_NOT_TRACED static int read_note_byte(const sfx_note &n, int odd) {
    if (!odd) return (n.waveform << 6 | n.pitch) & 0xFF;
    return ((n.waveform >> 2) & 1) | ((n.volume << 1) & 0x0E) | ((n.effect << 4) & 0x70) | (n.custom & 0x80);
}

MEBO_NOT_TRACED static void write_note_byte(sfx_note &n, int odd, int b) {
    if (!odd) {
        n.pitch = b & 0x3F;
        n.waveform = (n.waveform & 4) | (b >> 6);
    } else {
        n.waveform = (n.waveform & 3) | ((b & 1) << 2);
        n.volume = (b >> 1) & 7;
        n.effect = (b >> 4) & 7;
        n.custom = b & 0x80;
    }
}

MEBO_NOT_TRACED int cart_image_read(const vemox_cart *cart, int address) {
    int a = address;
    if (a < 0 || a >= CART_IMAGE_SIZE) return 0;
    if (a < CART_ADDR_MAP) {
        const uint8_t *px = sheet_pixels(cart, a);
        return (px[1] << 4 | px[0]) & 0xFF;
    }
    if (a < CART_ADDR_FLAGS) return cart->map->rows[(a >> 7) - 64][a & 127];
    if (a < CART_ADDR_MUSIC) return cart->gff[a - CART_ADDR_FLAGS] & 0xFF;
    if (a < CART_ADDR_SFX) {
        int p = (a - CART_ADDR_MUSIC) >> 2, k = a & 3;
        return (cart->music[p][k] & 0x7F) | ((cart->music_flags[p] >> k) & 1) << 7;
    }
    const sfx_record &sfx = cart->sfx[(a - CART_ADDR_SFX) / CART_SFX_BYTES];
    int o = (a - CART_ADDR_SFX) % CART_SFX_BYTES;
    if (o < 64) return read_note_byte(sfx.notes[o >> 1], o & 1);
    switch (o) {
    case 64: return (sfx.mode & 1) | (sfx.flags & 0xFE);
    case 65: return sfx.speed & 0xFF;
    case 66: return sfx.loop_start & 0xFF;
    default: return sfx.loop_end & 0xFF;
    }
}

// Sprite and map bytes a row at a time, the rest one by one.
MEBO_NOT_TRACED void cart_image_read_range(const vemox_cart *cart, int address, uint8_t *out, int count) {
    for (int a = address, end = address + count, n; a < end; a += n, out += n) {
        if (a < CART_ADDR_MAP) {
            n = std::min(end, (a | 63) + 1) - a;
            const uint8_t *px = sheet_pixels(cart, a);
            for (int i = 0; i < n; i++) out[i] = (uint8_t)(px[2 * i + 1] << 4 | px[2 * i]);
        } else if (a < CART_ADDR_FLAGS) {
            n = std::min(end, (a | 127) + 1) - a;
            std::memcpy(out, cart->map->rows[(a >> 7) - 64] + (a & 127), (size_t)n);
        } else {
            n = 1;
            *out = (uint8_t)cart_image_read(cart, a);
        }
    }
}

// Sprite and map bytes a row at a time (the shared half into both), the
// rest one by one.
MEBO_NOT_TRACED void cart_image_write_range(vemox_cart *cart, int address, const uint8_t *in, int count) {
    for (int a = address, end = address + count, n; a < end; a += n, in += n) {
        if (a < CART_ADDR_MAP) {
            n = std::min(end, (a | 63) + 1) - a;
            uint8_t *px = sheet_pixels(cart, a);
            for (int i = 0; i < n; i++) {
                px[2 * i] = (uint8_t)(in[i] & 15);
                px[2 * i + 1] = (uint8_t)(in[i] >> 4);
            }
            if (a >= CART_ADDR_SHARED) std::memcpy(cart->map->rows[a >> 7] + (a & 127), in, (size_t)n);
        } else if (a < CART_ADDR_FLAGS) {
            n = std::min(end, (a | 127) + 1) - a;
            std::memcpy(cart->map->rows[(a >> 7) - 64] + (a & 127), in, (size_t)n);
        } else {
            n = 1;
            cart_image_write(cart, a, *in);
        }
    }
}

MEBO_NOT_TRACED void cart_image_write(vemox_cart *cart, int address, int value) {
    int a = address, b = value & 0xFF;
    if (a < 0 || a >= CART_IMAGE_SIZE) return;
    if (a < CART_ADDR_MAP) {
        uint8_t *px = sheet_pixels(cart, a);
        px[0] = (uint8_t)(b & 15);
        px[1] = (uint8_t)(b >> 4);
        if (a >= CART_ADDR_SHARED) cart->map->rows[a >> 7][a & 127] = (uint8_t)b;
        return;
    }
    if (a < CART_ADDR_FLAGS) {
        cart->map->rows[(a >> 7) - 64][a & 127] = (uint8_t)b;
        return;
    }
    if (a < CART_ADDR_MUSIC) {
        cart->gff[a - CART_ADDR_FLAGS] = b;
        return;
    }
    if (a < CART_ADDR_SFX) {
        int p = (a - CART_ADDR_MUSIC) >> 2, k = a & 3;
        cart->music[p][k] = b & 0x7F;
        cart->music_flags[p] = (cart->music_flags[p] & ~(1 << k)) | (b >> 7) << k;
        return;
    }
    sfx_record &sfx = cart->sfx[(a - CART_ADDR_SFX) / CART_SFX_BYTES];
    int o = (a - CART_ADDR_SFX) % CART_SFX_BYTES;
    if (o < 64) {
        write_note_byte(sfx.notes[o >> 1], o & 1, b);
        return;
    }
    switch (o) {
    case 64:
        sfx.flags = b & 0xFE;
        sfx.mode = b & 1;
        break;
    case 65: sfx.speed = b; break;
    case 66: sfx.loop_start = b; break;
    default: sfx.loop_end = b; break;
    }
}

// ---------------------------------------------------------------------------
// The shared half: sprite rows 64-127 and map rows 32-63 are the same bytes
// 0x1000-0x1FFF. Cell (r, c) is the pixel pair at sprite row
// 64 + 2(r - 32) + (c >> 6), pixels (2c) & 0x7E and the next. Every load
// copies one way or the other whole, untraced as the mapping above.

MEBO_NOT_TRACED static uint8_t *shared_pixels(vemox_cart *cart, int r, int c) {
    return cart->gfx->rows[64 + 2 * (r - 32) + (c >> 6)] + ((2 * c) & 0x7E);
}

MEBO_NOT_TRACED void sync_shared_gfx_to_map(vemox_cart *cart) {
    for (int r = 32; r < 64; r++)
        for (int c = 0; c < 128; c++) {
            const uint8_t *px = shared_pixels(cart, r, c);
            cart->map->rows[r][c] = (uint8_t)((px[1] << 4) + px[0]);
        }
}

MEBO_NOT_TRACED void sync_shared_map_to_gfx(vemox_cart *cart) {
    for (int r = 32; r < 64; r++)
        for (int c = 0; c < 128; c++) {
            uint8_t *px = shared_pixels(cart, r, c);
            uint8_t cell = cart->map->rows[r][c];
            px[0] = cell & 15;
            px[1] = cell >> 4;
        }
}

void sync_shared_data_on_load(vemox_cart *cart) {
    for (int r = 32; r < 64; r++)
        for (int c = 0; c < 128; c++)
            if (cart->map->rows[r][c] != 0) {
                sync_shared_map_to_gfx(cart);
                return;
            }
    sync_shared_gfx_to_map(cart);
}
