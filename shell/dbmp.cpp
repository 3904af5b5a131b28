/*
 * Keeps the editors' backup records and turns editor state into undo buffers and back. Every
 * integer is written with put_int as four little-endian bytes and read with state_reader, whose
 * reads stop at the buffer's end. A bitmap state holds the pixels, then for the working map or
 * sprite sheet the record's backup and editor fields, and the tag as its last four bytes.
 * each_sound_word walks a cart's sound data in one fixed order, shared by the sound undo states,
 * backup_audio and restore_audio, so buffers written by one are read word for word by the others.
 * The backup records are made once by create_editor_backups and freed by destroy_editor_backups.
 */
#include "shell/dbmp.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cart/cart.h"
#include "cart/working.h"
#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/undo.h"
#include "shell/editor_state.h"

namespace {

// With no selection in the map record, get_selected_area returns a box of this many cells on each
// side.
constexpr int MAP_VIEW_CELLS = 16;

// Lowest byte first: 0x01020304 is written as 04 03 02 01.
void put_int(cbuffer *b, int v) {
    uint8_t bytes[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
    cbuffer_add_data(b, bytes, 4);
}

// A read cursor over a buffer. get_int returns 0 without moving when fewer than 4 bytes remain,
// and get_bitmap stops at the first row that no longer fits.
struct state_reader {
    const uint8_t *data;
    int size, at;
    bool has(int n) const { return at + n <= size; }
    int get_int() {
        if (!has(4)) return 0;
        const uint8_t *p = data + at;
        at += 4;
        return (int)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24);
    }
    void get_bitmap(cbitmap *b) {
        for (int y = 0; b && y < b->height && has(b->width); y++) {
            std::memcpy(b->rows[y], data + at, b->width);
            at += b->width;
        }
    }
};

void put_bitmap(cbuffer *b, const cbitmap *bitmap) {
    for (int y = 0; y < bitmap->height; y++) cbuffer_add_data(b, bitmap->rows[y], bitmap->width);
}

// Only the overlap of the two sizes is copied; the rest of to keeps its pixels.
void copy_bitmap(const cbitmap *from, cbitmap *to) {
    if (!from || !to) return;
    int w = std::min(from->width, to->width), h = std::min(from->height, to->height);
    for (int y = 0; y < h; y++) std::memcpy(to->rows[y], from->rows[y], w);
}

void swap_pixels(cbitmap *a, cbitmap *b) {
    if (!a || !b) return;
    // The temporary bitmap has a's size. If it cannot be made, neither bitmap changes.
    cbitmap *temp = mebo_create_bitmap(a->width, a->height, 8);
    if (!temp) return;
    copy_bitmap(a, temp);
    copy_bitmap(b, a);
    copy_bitmap(temp, b);
    mebo_destroy_bitmap(temp);
}

// The editor fields each state keeps, in order.
int *map_fields[] = {&editor.map_x, &editor.map_y, &editor.zoom, &editor.view};
int *gfx_fields[] = {&editor.current_sprite, &editor.sprite_size, &editor.zoom, &editor.pen_colour,
                     &editor.pen_colour2, &editor.selection_x, &editor.selection_y, &editor.tool};
int *sfx_fields[SFX64_EDITOR_FIELDS] = {&editor.view, &editor.current_sfx, &editor.current_pattern,
                                        &editor.pen_colour, &editor.pen_colour2, &editor.tool,
                                        &editor.selection_x, &editor.selection_y, &editor.selection_w,
                                        &editor.selection_h, &editor.zoom, &editor.map_x, &editor.map_y};

bool is_working_map(const cbitmap *b) { return working_cart() && b == working_cart()->map; }
bool is_working_gfx(const cbitmap *b) { return working_cart() && b == working_cart()->gfx; }

// The sound data as words, in a fixed order.
template <typename F> void each_sound_word(vemox_cart *cart, F f) {
    for (sfx_record &s : cart->sfx) {
        for (shared_int *w : {&s.flags, &s.mode, &s.speed, &s.loop_start, &s.loop_end}) f(*w);
        for (sfx_note &n : s.notes)
            for (shared_int *w : {&n.pitch, &n.waveform, &n.volume, &n.effect, &n.custom}) f(*w);
    }
    for (auto &pattern : cart->music)
        for (shared_int &channel : pattern) f(channel);
    for (shared_int &flags : cart->music_flags) f(flags);
}

void put_sound(cbuffer *b, vemox_cart *cart) {
    each_sound_word(cart, [&](shared_int &w) { put_int(b, w.load()); });
}

}  // namespace

dbmp *create_dbmp(int w, int h) {
    // The record is zeroed, so if any of the four bitmaps cannot be made, the whole record is
    // released and null is returned.
    dbmp *record = (dbmp *)mebo_calloc(sizeof(dbmp));
    if (!record) return nullptr;
    record->selection = mebo_create_bitmap(w, h, 8);
    record->work = mebo_create_bitmap(w, h, 8);
    record->backup = mebo_create_bitmap(w, h, 8);
    record->backup2 = mebo_create_bitmap(w, h, 8);
    if (!record->selection || !record->work || !record->backup || !record->backup2) {
        destroy_dbmp(record);
        return nullptr;
    }
    return record;
}

void destroy_dbmp(dbmp *record) {
    if (!record) return;
    for (cbitmap *b : {record->selection, record->work, record->backup, record->backup2}) mebo_destroy_bitmap(b);
    mebo_free(record);
}

void create_editor_backups() {
    // Only missing records are made, so a second call keeps the existing ones.
    if (!editor.map_backup) editor.map_backup = create_dbmp(128, 128);
    if (!editor.gfx_backup) editor.gfx_backup = create_dbmp(128, 128);
    for (dbmp *&record : editor.sfx_backup)
        if (!record) record = create_dbmp(8, 32);
}

void destroy_editor_backups() {
    destroy_dbmp(editor.map_backup);
    destroy_dbmp(editor.gfx_backup);
    // The pointers are cleared so that a later create_editor_backups builds new records.
    editor.map_backup = editor.gfx_backup = nullptr;
    for (dbmp *&record : editor.sfx_backup) {
        destroy_dbmp(record);
        record = nullptr;
    }
}

cbuffer *create_undo_bmp_state(cbitmap *bitmap, int tag) {
    if (!bitmap) return nullptr;
    // For the 128x128 sheet the buffer starts at 2*16384+1024 = 33792 bytes.
    cbuffer *b = mebo_create_buffer(2 * bitmap->width * bitmap->height + 1024);
    if (!b) return nullptr;
    put_bitmap(b, bitmap);
    // After the pixels, marker 1 for the map: its backup pixels and the four map fields. Marker 0
    // for the sheet: 256 flag bytes, the backup and the eight sprite fields. Any other bitmap has
    // only its pixels and the tag.
    if (is_working_map(bitmap) && editor.map_backup) {
        put_int(b, 1);
        put_bitmap(b, editor.map_backup->backup);
        for (int *f : map_fields) put_int(b, *f);
    } else if (is_working_gfx(bitmap) && editor.gfx_backup) {
        put_int(b, 0);
        // One byte per flag, so only the low 8 bits of each flag are kept.
        for (int f : working_cart()->gff) cbuffer_add_uint8(b, f);
        put_bitmap(b, editor.gfx_backup->backup);
        for (int *f : gfx_fields) put_int(b, *f);
    }
    put_int(b, tag);
    return b;
}

int restore_undo_bmp_state(cbuffer *state, cbitmap *bitmap, cbuffer *patch) {
    if (!state || !bitmap) return -1;
    int pixels = bitmap->width * bitmap->height;
    // Too short to hold every pixel and the tag.
    if (state->size < pixels + 4) return -1;
    // The patch: the changed middle [b, a - c) of the state under a bit mask.
    int first = 0, last = pixels;
    const uint8_t *mask = nullptr;
    // The patch starts with three ints a, b and c. The pixels from b up to a-c are candidates, and
    // bit (i-first)&7 of mask byte (i-first)>>3 picks them. For example, b=100 and a-c=200 covers
    // pixels 100-199 with 13 mask bytes.
    if (patch && patch->size >= 12) {
        state_reader p{patch->data, patch->size, 0};
        int a = p.get_int(), b = p.get_int(), c = p.get_int();
        first = std::max(b, 0);
        last = std::min(a - c, pixels);
        mask = patch->data + 12;
        // A mask shorter than the range cuts the range to the bits it holds.
        if (12 + (last - first + 7) / 8 > patch->size) last = first + (patch->size - 12) * 8;
    }
    // Pixel i lies in row i/width, column i%width. Without a patch every pixel is copied back.
    for (int i = first; i < last; i++)
        if (!mask || (mask[(i - first) >> 3] >> ((i - first) & 7) & 1))
            bitmap->rows[i / bitmap->width][i % bitmap->width] = state->data[i];
    state_reader r{state->data, state->size, pixels};
    // The size test needs the marker, the 128x128 backup, the fields and the tag. A state holding
    // only pixels and the tag fails it, and the record and fields are left as they are.
    if (is_working_map(bitmap) && editor.map_backup && r.has(4 + 128 * 128 + 4 * 4 + 4)) {
        r.get_int();
        r.get_bitmap(editor.map_backup->backup);
        for (int *f : map_fields) *f = r.get_int();
    } else if (is_working_gfx(bitmap) && editor.gfx_backup && r.has(4 + 256 + 128 * 128 + 8 * 4 + 4)) {
        r.get_int();
        for (int &f : working_cart()->gff) f = r.data[r.at++];
        r.get_bitmap(editor.gfx_backup->backup);
        for (int *f : gfx_fields) *f = r.get_int();
    }
    // The tag is always the last four bytes, whether or not the middle was read.
    state_reader tail{state->data, state->size, state->size - 4};
    return tail.get_int();
}

void backup_gfx() {
    vemox_cart *cart = working_cart();
    if (!cart || !cart->gfx) return;
    cundostack *stack = cart->undo_stacks[CART_UNDO_GFX];
    cbuffer *state = create_undo_bmp_state(cart->gfx, 0);
    if (stack && state) {
        bool has_current = stack->current && stack->current->size > 0;
        int w = cart->gfx->width, h = cart->gfx->height;
        // If there is no stack, or no state could be made, the state is destroyed and nothing is
        // pushed.
        mebo_push_undo_state(state, stack, has_current ? 2 * w * h + 260 : -4);
    } else {
        mebo_destroy_buffer(state);
    }
    // The sheet is copied into the sprite record's backup even when no undo state was pushed.
    if (editor.gfx_backup) copy_bitmap(cart->gfx, editor.gfx_backup->backup);
}

cbuffer *create_undo_sfx64_state(vemox_cart *cart) {
    if (!cart) return nullptr;
    cbuffer *b = mebo_create_buffer(SFX64_BYTES + 4 * SFX64_EDITOR_FIELDS);
    if (!b) return nullptr;
    put_sound(b, cart);
    for (int *f : sfx_fields) put_int(b, *f);
    return b;
}

int restore_undo_sfx64_state(cbuffer *state, vemox_cart *cart) {
    // A state shorter than the full sound data plus the 13 fields leaves the cart unchanged and
    // returns 0.
    if (!state || !cart || state->size < SFX64_BYTES + 4 * SFX64_EDITOR_FIELDS) return 0;
    state_reader r{state->data, state->size, 0};
    // The words are read in the same order put_sound wrote them.
    each_sound_word(cart, [&](shared_int &w) { w = r.get_int(); });
    for (int *f : sfx_fields) *f = r.get_int();
    return 1;
}

void backup_bmp(cbitmap *bitmap, dbmp *record) {
    if (!bitmap || !record) return;
    copy_bitmap(bitmap, record->backup);
    // backup2 keeps the selection mask as it was when this backup was taken.
    copy_bitmap(record->selection, record->backup2);
    // Only the sprite sheet's record keeps the cart's 256 sprite flags.
    if (record == editor.gfx_backup && working_cart()) {
        for (int i = 0; i < 256; i++) record->cart_data[i] = (uint8_t)working_cart()->gff[i];
        record->flags_kept = 1;
    }
}

void restore_bmp(cbitmap *bitmap, dbmp *record) {
    if (!bitmap || !record) return;
    // Restoring swaps the pixels, and for the sheet also the flags, with the backup. A second
    // restore therefore brings back what the first one replaced.
    swap_pixels(bitmap, record->backup);
    if (record == editor.gfx_backup && working_cart()) {
        for (int i = 0; i < 256; i++) {
            int kept = record->cart_data[i];
            record->cart_data[i] = (uint8_t)working_cart()->gff[i];
            working_cart()->gff[i] = kept;
        }
    }
    mebo_clear_bitmap(record->selection);
}

void backup_sfx() {}

void restore_sfx(sfx_note *notes, dbmp *record) {
    if (!notes || !record) return;
    for (int i = 0; i < 32; i++) {
        const uint8_t *row = record->backup->rows[i];
        // Bytes 0 and 1 of a row are the note within the octave and the octave. Octave 2, note 5
        // gives pitch 29, masked to 6 bits.
        notes[i].pitch = (row[1] * 12 + row[0]) & 63;
        notes[i].waveform = row[2] & 7;
        notes[i].volume = row[3] & 7;
        notes[i].effect = row[4] & 7;
        notes[i].custom = row[5] ? 0x80 : 0;
    }
}

uint8_t *backup_audio(vemox_cart *cart) {
    // The data is built in a buffer and then copied into a block of exactly SFX64_BYTES; null when
    // either allocation fails.
    cbuffer *b = cart ? mebo_create_buffer(SFX64_BYTES) : nullptr;
    if (!b) return nullptr;
    put_sound(b, cart);
    uint8_t *copy = (uint8_t *)mebo_malloc(SFX64_BYTES);
    if (copy) std::memcpy(copy, b->data, SFX64_BYTES);
    mebo_destroy_buffer(b);
    return copy;
}

void restore_audio(vemox_cart *cart, vemox_cart *other) {
    if (!cart || !other || cart == other) return;
    // A three-way swap through a vector: cart's words are collected, each word of other is
    // exchanged with the matching vector entry, and the vector, now holding other's words, is
    // written into cart.
    std::vector<int> words;
    each_sound_word(cart, [&](shared_int &w) { words.push_back(w.load()); });
    size_t i = 0;
    each_sound_word(other, [&](shared_int &w) {
        int mine = words[i];
        words[i++] = w.load();
        w = mine;
    });
    i = 0;
    each_sound_word(cart, [&](shared_int &w) { w = words[i++]; });
}

int selection_active(dbmp *record) {
    if (!record || !record->selection) return 0;
    const cbitmap *s = record->selection;
    for (int i = 0; i < s->width * s->height; i++)
        if (s->pixels[i]) return 1;
    return 0;
}

int get_selected_area(dbmp *record, int *rect) {
    if (!record || !rect) return 0;
    const cbitmap *s = record->selection;
    // The box starts inverted, and x1 stays -1 when no pixel is selected.
    int x0 = s->width, y0 = s->height, x1 = -1, y1 = -1;
    for (int y = 0; y < s->height; y++)
        for (int x = 0; x < s->width; x++)
            if (s->rows[y][x]) {
                x0 = std::min(x0, x), y0 = std::min(y0, y);
                x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    int found = x1 >= 0;
    if (!found) {
        // The map fallback is the 16x16 view at map_x, map_y.
        if (record == editor.map_backup) {
            x0 = editor.map_x, y0 = editor.map_y;
            x1 = x0 + MAP_VIEW_CELLS - 1, y1 = y0 + MAP_VIEW_CELLS - 1;
        } else {
            // The sheet is 16 sprites across, 8 pixels each. Sprite 18 with size 2 gives x0 16, y0
            // 8, x1 31, y1 23; a size below 1 counts as 1.
            int span = std::max(editor.sprite_size, 1) * 8;
            x0 = (editor.current_sprite & 15) * 8, y0 = (editor.current_sprite >> 4) * 8;
            x1 = x0 + span - 1, y1 = y0 + span - 1;
        }
    }
    // The corners are put in order before being stored, and the result tells whether a real
    // selection was found.
    rect[0] = std::min(x0, x1), rect[1] = std::min(y0, y1);
    rect[2] = std::max(x0, x1), rect[3] = std::max(y0, y1);
    return found;
}
