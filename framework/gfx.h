#pragma once
// Bitmaps, palettes, clip rectangles, pixel access, depth conversion, and the
// line and rectangle drawing on them.
#include <cstdint>

// An image of 8-bit colour indices or 32-bit 0xAARRGGBB words. Every routine
// reaches the pixels through the row array. The record and its rows are one
// allocation, the pixel block a second.
struct cbitmap {
    int width;
    int height;
    int depth;        // bits per pixel: 8 or 32 (others are only kept)
    uint8_t *pixels;  // width * height * depth/8 bytes, rows top to bottom
    uint8_t **rows;   // rows[r] = pixels + r * width * depth/8
    int user;         // the owner's word, kept in pod files
    // Left and top inclusive, right and bottom exclusive.
    int clip_x0, clip_x1, clip_y0, clip_y1;
};

// A palette is a block of 768 bytes: colours 0..255 as red, green, blue.
typedef uint8_t cpalette;
enum { MEBO_PALETTE_BYTES = 768 };

// The window and its presentation. The platform layer owns these; it sets
// mebo_screen (a record without pixels standing for the window) and
// mebo_back_page, and keeps mebo_palette, the palette that turns 8-bit
// pixels into 32-bit ones.
extern cbitmap *mebo_screen;
extern cbitmap *mebo_back_page;
extern cpalette *mebo_palette;
void mebo_set_palette(const cpalette *pal);
void mebo_blit_to_video_plat(cbitmap *src, cbitmap *screen, int sx, int sy, int dx, int dy, int w, int h,
                             int flag);
int mebo_get_pixel_perfect_plat();

// Null for sides of 0 or less, a negative depth, or a block beyond the
// allocator's limit. Depths other than 8 and 32 are kept (and stored in pod
// files) but never drawn.
cbitmap *mebo_create_bitmap(int width, int height, int depth);
// Bytes in one row of a bitmap of that width and depth (bits per pixel).
int64_t mebo_bitmap_row_bytes(int width, int depth);
// Bytes of a bitmap's record with its row pointers, beside its pixel block.
int64_t mebo_bitmap_record_bytes(int height);
cbitmap *mebo_destroy_bitmap(cbitmap *b);
void mebo_clear_bitmap(cbitmap *b);

int mebo_set_clip(cbitmap *b, int x0, int y0, int x1, int y1);
void mebo_reset_clip(cbitmap *b);
void mebo_save_clip(cbitmap *b);
void mebo_restore_clip(cbitmap *b);

void mebo_putpixel(cbitmap *b, int x, int y, uint32_t value);
void mebo_put_pixel(cbitmap *b, int x, int y, uint32_t value);
uint32_t mebo_getpixel(cbitmap *b, int x, int y);
int code_point(cbitmap *b, int x, int y);
void mebo_clip(cbitmap *src, cbitmap *dst, int *sx, int *sy, int *dx, int *dy, int *w, int *h);

cpalette *mebo_create_palette();
void mebo_destroy_palette(cpalette *pal);
void mebo_convert_bitmap(cbitmap *src, cbitmap *dst, const cpalette *pal);
int mebo_find_colour(int r, int g, int b, const cpalette *pal);
void mebo_fade_palette_moment(const cpalette *a, const cpalette *b, int t);

// Lines and rectangles; corners are inclusive and may come in either order.
void mebo_hline(cbitmap *b, int x0, int x1, int y, uint32_t col);
void mebo_vline(cbitmap *b, int x, int y0, int y1, uint32_t col);
void mebo_line(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col);
void mebo_line_noclip(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col);
void mebo_rect(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col);
void mebo_rectfill(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col);
void mebo_rect_lit(cbitmap *b, int x0, int y0, int x1, int y1, uint32_t col_a, uint32_t col_fill, uint32_t col_b);
