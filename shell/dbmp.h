#pragma once
// The editors' backup records and undo states. The player uses the records
// made at start-up and backup_gfx, which keeps the sprite sheet before a
// dropped picture may replace it; the rest keeps its shape for the editors.
#include <cstdint>

struct cbitmap;
struct cfile;
typedef cfile cbuffer;
struct vemox_cart;
struct cundostack;
struct sfx_note;

// The working cart's undo stack for its sprite sheet.
constexpr int CART_UNDO_GFX = 0;
constexpr int DBMP_CART_DATA = 1016;
// The sound data of a cart as the undo states and audio backups hold it:
// 64 sfx of 165 words, then 64 patterns of 4 channels and a flag word.
constexpr int SFX64_SFX_BYTES = 64 * 660;
constexpr int SFX64_MUSIC_BYTES = 64 * 5 * 4;
constexpr int SFX64_BYTES = SFX64_SFX_BYTES + SFX64_MUSIC_BYTES;
constexpr int SFX64_EDITOR_FIELDS = 13;

// A backup record: four bitmaps of one size, and for the sprite sheet's
// record the cart's sprite flags.
struct dbmp {
    cbitmap *selection;  // non-zero pixels are selected
    cbitmap *work;
    cbitmap *backup;
    cbitmap *backup2;    // the selection mask when the backup was taken
    int flags_kept;
    uint8_t cart_data[DBMP_CART_DATA];  // the first 256 bytes: sprite flags
    int spare;
};

dbmp *create_dbmp(int w, int h);
void destroy_dbmp(dbmp *record);  // null ignored
// The map's (128x128), the sprite sheet's (128x128) and the 64 sfx
// records (8x32) of start-up.
void create_editor_backups();
void destroy_editor_backups();

// Before a dropped picture: one undo state of the sprite sheet onto the
// working cart's stack, and the sheet into the sprite record's backup.
void backup_gfx();
// The bitmap's pixels, then for the working cart's map or sprite sheet the
// record's backup pixels and editor fields (for the sheet also its flags),
// then the tag; each int32 little-endian.
cbuffer *create_undo_bmp_state(cbitmap *bitmap, int tag);
// Copies the pixels the patch marks (every pixel without a patch) from the
// state into the bitmap, reads back the record's fields and returns the
// tag; -1 for a state too short.
int restore_undo_bmp_state(cbuffer *state, cbitmap *bitmap, cbuffer *patch);
// The cart's sfx and patterns, then the editor fields.
cbuffer *create_undo_sfx64_state(vemox_cart *cart);
// 0 for a null or short state, else 1.
int restore_undo_sfx64_state(cbuffer *state, vemox_cart *cart);

void backup_bmp(cbitmap *bitmap, dbmp *record);
void restore_bmp(cbitmap *bitmap, dbmp *record);
void backup_sfx();
// The record's backup rows (pitch modulo 12, octave, instrument, volume,
// effect, custom) back into the 32 notes.
void restore_sfx(sfx_note *notes, dbmp *record);
// A copy of the cart's sound data (SFX64_BYTES), freed with mebo_free.
uint8_t *backup_audio(vemox_cart *cart);
// Swaps the sfx and patterns of the two carts.
void restore_audio(vemox_cart *cart, vemox_cart *other);

// The bounding box (x0, y0, x1, y1) of the selection: 1. Without one, the
// map view or the current sprite's cells: 0.
int get_selected_area(dbmp *record, int *rect);
int selection_active(dbmp *record);
