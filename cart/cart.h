#pragma once
// The cart object and the cart memory image: the 0x4300 bytes at console
// addresses 0x0000-0x42FF that every stored cart form except the text form
// carries, and their mapping onto the object's fields in both directions.
#include <cstdint>

#include "framework/shared_word.h"

struct cbitmap;
struct cundostack;

// Size of the code block: 65,535 characters, the NUL, and one spare byte.
constexpr int CART_CODE_BLOCK = 65538;
constexpr int CART_CODE_MAX = 65535;
// The largest cart file a reader takes: a text cart with the longest code
// (65,535 glyphs of up to 7 bytes) and every section is about 0.5 MiB, a
// picture cart less. A file past it is refused by its size, before its
// bytes are read: reading it would hold a frame for no cart.
constexpr int CART_FILE_MAX = 1 << 20;
// Bytes of the memory image and of the change mask (one bit per byte).
constexpr int CART_IMAGE_SIZE = 0x4300;
constexpr int CART_CHANGE_MASK_SIZE = CART_IMAGE_SIZE / 8;

// Where the parts of the cart lie in the memory image.
constexpr int CART_ADDR_SHARED = 0x1000;  // sprite rows 64-127 = map rows 32-63
constexpr int CART_ADDR_MAP = 0x2000;
constexpr int CART_ADDR_FLAGS = 0x3000;
constexpr int CART_ADDR_MUSIC = 0x3100;
constexpr int CART_ADDR_SFX = 0x3200;
constexpr int CART_SFX_BYTES = 68;

// The sound words (notes, sfx records, patterns) are read by the audio
// thread while the main thread may rewrite them, hence shared words.
struct sfx_note {
    shared_int pitch;     // 0-63
    shared_int waveform;  // 0-7
    shared_int volume;    // 0-7
    shared_int effect;    // 0-7
    shared_int custom;    // 0, or 0x80: the note plays the sfx named by its waveform as an instrument
};

// A sound effect; the mixer reads these while it plays.
struct sfx_record {
    shared_int flags;       // bits 1-7 of the sfx's byte 64
    shared_int mode;        // bit 0 of byte 64
    shared_int speed;       // byte 65
    shared_int loop_start;  // byte 66
    shared_int loop_end;    // byte 67
    sfx_note notes[32];
};
static_assert(sizeof(sfx_record) == 165 * sizeof(int), "an sfx record is 165 ints");

struct vemox_cart {
    char *code;         // CART_CODE_BLOCK bytes, NUL-terminated program text
    cbitmap *gfx;       // sprite sheet, 128x128, one colour 0-15 per pixel
    cbitmap *map;       // map, 128x64, one sprite number per cell
    sfx_record sfx[64];
    shared_int music[64][4];    // per pattern and channel: 0-63 an sfx, 64-127 none
    shared_int music_flags[64]; // bit k: bit 7 of channel k's byte (loop start, loop back, stop, kept)
    int gff[256];        // sprite flags
    cbitmap *label;      // 128x128 indices 0-15 or 0x80-0x8F, owned; or null
    int version;         // format version it was read with; 0 when made here
    int legacy_applied;  // 1 once the legacy fix-ups have run
    cundostack *undo_stacks[4];
    uint8_t change_mask[CART_CHANGE_MASK_SIZE];  // bit i%8 of byte i/8 for memory byte i
};

// A new cart with the defaults: empty code, sheet and map cleared, sfx speed
// 1 (sfx 0) or 16 (the others), patterns 0x41-0x44, flags 0, no label, four
// empty undo stacks, change mask all set. Null when memory runs out.
vemox_cart *mebo_create_vemox_cart();
// Puts a cart back as mebo_create_vemox_cart makes it, keeping its blocks.
void cart_reset_as_new(vemox_cart *cart);
// Stops the cart's music and sfx first (cart_hooks.release_cart), so the
// mixer never reads a freed record; clears wcart.cart when it pointed here. Null is ignored.
// The thread keeps the last two records given back for the next carts it
// makes (a reload or a cstore makes and drops one a call): once warm, they
// take no fresh memory.
void mebo_destroy_vemox_cart(vemox_cart *cart);
// Frees the records the thread keeps (at the player's end, so that its count
// of live objects shows leaks only; a thread's own go when it ends).
void cart_release_kept_records();

// Sets every sfx to its default (speed 1 for sfx 0, 16 for the others).
void cart_reset_sfx(vemox_cart *cart);
// Default speed of sfx s.
int cart_default_sfx_speed(int s);

// The mapping of memory byte `address` (0x0000-0x42FF) onto the cart. Other
// addresses read 0 and writes to them are dropped.
int cart_image_read(const vemox_cart *cart, int address);
// count bytes from address on, as cart_image_read gives them; the range lies
// inside the image.
void cart_image_read_range(const vemox_cart *cart, int address, uint8_t *out, int count);
// count bytes written from address on, as cart_image_write writes them; the
// range lies inside the image.
void cart_image_write_range(vemox_cart *cart, int address, const uint8_t *in, int count);
void cart_image_write(vemox_cart *cart, int address, int value);

// Copy the shared 4 KiB one way: map rows 32-63 from sprite rows 64-127, or
// back (a cell's low nibble is the left pixel, its high nibble the right).
void sync_shared_gfx_to_map(vemox_cart *cart);
void sync_shared_map_to_gfx(vemox_cart *cart);
// After a load: the map half wins when any of its cells is non-zero, else
// the sprite half does.
void sync_shared_data_on_load(vemox_cart *cart);
