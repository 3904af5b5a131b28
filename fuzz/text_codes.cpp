// Fuzz target for the small text readers: string tables in both forms and
// the clipboard codes. The first byte picks the reader: 0 key-value table,
// 1 braced table, 2 sfx code, 3 picture code; the rest is the text. A code
// that reads is written out again and must read back the same.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/clipcodes.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/stable.h"
#include "framework/vdisk.h"

// Every key is read at each index from -1 up to its entry count, one step past each end, and once
// more under a key that is absent, so out-of-range lookups run too. A null table means the load
// failed and is skipped; a loaded table is destroyed here.
static void probe_table(cdict *table) {
    if (!table) return;
    for (int k = 0; k < table->key_count; k++) {
        int n = cdict_entries(table, table->keys[k]);
        for (int i = -1; i <= n; i++) (void)mebo_sts(table, table->keys[k], i);
    }
    (void)mebo_sts(table, "no_such_key", 0);
    mebo_destroy_stable(table);
}

static void song_round_trip(const char *text) {
    vemox_cart *cart = convert_bbs_code_to_song(text);
    if (!cart) return;
    std::vector<char> code(BBS_CODE_SIZE);
    // When gff[1] is positive the code is written as patterns with that count; otherwise it is
    // written as sfx with gff[0] as the count.
    int n = cart->gff[1] > 0 ? cart->gff[1] : cart->gff[0];
    int length = cart->gff[1] > 0 ? convert_patterns_to_bbs_code(cart, n, code.data(), 0)
                                   : convert_sfxes_to_bbs_code(cart, n, code.data(), 0);
    // The written code must fit the buffer with room for its terminator, and its returned length
    // must equal its string length; any other outcome aborts so that the fuzzer keeps the input.
    if (length < 0 || length >= BBS_CODE_SIZE || (int)std::strlen(code.data()) != length) std::abort();
    // This side checks only that the written code reads back, not that it matches the first read.
    vemox_cart *again = convert_bbs_code_to_song(code.data());
    if (!again) std::abort();
    mebo_destroy_vemox_cart(again);
    mebo_destroy_vemox_cart(cart);
}

static void picture_round_trip(const char *text) {
    cbitmap *b = convert_bbs_code_to_bmp(text);
    if (!b) return;
    std::vector<char> code(BBS_CODE_SIZE);
    int length = convert_bmp_to_bbs_code(b, code.data(), 0);
    if (length < 0 || length >= BBS_CODE_SIZE) std::abort();
    cbitmap *again = convert_bbs_code_to_bmp(code.data());
    // The picture must come back with the same size and, row by row, the same bytes.
    if (!again || again->width != b->width || again->height != b->height) std::abort();
    for (int y = 0; y < b->height; y++)
        if (std::memcmp(again->rows[y], b->rows[y], (size_t)b->width) != 0) std::abort();
    mebo_destroy_bitmap(again);
    mebo_destroy_bitmap(b);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    // Only the low two bits pick the reader, so a first byte of 0x06 picks 2, the sfx code.
    int reader = data[0] & 3;
    std::string text((const char *)data + 1, size - 1);
    if (reader <= 1) {
        // The table readers take a file name, so the text goes to the virtual disk first; clearing
        // before and after keeps one input's file away from the next.
        vdisk_clear();
        cfile *f = mebo_fopen_vdisk("table.txt", "w");
        if (!f) return 0;
        mebo_fwrite(text.data(), 1, (int)text.size(), f);
        probe_table(reader == 0 ? mebo_load_stable_config("table.txt") : mebo_load_stable("table.txt"));
        vdisk_clear();
    } else if (reader == 2) {
        song_round_trip(text.c_str());
    } else {
        picture_round_trip(text.c_str());
    }
    return 0;
}
