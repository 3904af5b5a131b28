#pragma once
// Image files: PNG through the PNG library, and the restricted TGA and BMP
// forms read and written here.
#include <cstddef>
#include <cstdint>

#include "framework/disk.h"
#include "framework/gfx.h"

// Largest encoded PNG read, and the largest side of a loaded PNG.
constexpr int64_t MEBO_PNG_MAX_FILE = 268435456;
constexpr int MEBO_PNG_MAX_SIDE = 16384;

// Error codes of the entry points below, besides the library's own.
enum {
    MEBO_PNG_NOT_OPENED = 78,
    MEBO_PNG_NO_MEMORY = 80,
    MEBO_PNG_NULL_STREAM = 100,
    MEBO_PNG_TOO_LARGE = 333,
};

// 32-bit bitmap (0xAARRGGBB) of the PNG in an open file or memory stream,
// or null.
cbitmap *mebo_load_png_from_file(cfile *f);
// The same from a path, falling back to the virtual disk.
cbitmap *mebo_load_png(const char *path);
// How a PNG is written: as small as the PNG library finds (a palette or
// fewer channels where the colours allow), or as 8-bit RGBA made in a few
// times less time and memory, for pictures no palette can hold (a cart's
// picture, whose every pixel carries data in its low bits). Every pixel
// reads back the same either way.
enum mebo_png_form { MEBO_PNG_SMALLEST, MEBO_PNG_RGBA_QUICK };
// Writes the bitmap as a PNG (8-bit bitmaps through mebo_palette). 0 when
// written, 1 when it could not be (errno then holds the reason a file could
// not be written, or 0).
int mebo_save_png(const char *path, cbitmap *b, mebo_png_form form = MEBO_PNG_SMALLEST);
// The same PNG's bytes, in a block to free with free(): 0; 1 for a bitmap
// of another depth (or an 8-bit one without mebo_palette), 2 when the
// encoder failed.
int mebo_encode_png(cbitmap *b, unsigned char **png, size_t *size, mebo_png_form form = MEBO_PNG_SMALLEST);

// Decodes PNG file bytes; sides outside 1..max_side are refused (any size
// when max_side is 0). Image data inflating to more than the header needs
// is refused before it is all inflated.
unsigned mebo_decode_png(unsigned char **out, unsigned *w, unsigned *h, const uint8_t *data, size_t size,
                         int colour_type, int bit_depth, int max_side);

// The PNG library's decoder over the framework's streams and files. The
// decoded pixels come from the library's own allocator: release them with
// free(). A memory stream is decoded from its first byte and left at 0.
unsigned LodePNG_decode32_mebo_file(unsigned char **out, unsigned *w, unsigned *h, cfile *f);
unsigned LodePNG_decode_mebo_file(unsigned char **out, unsigned *w, unsigned *h, cfile *f, int colour_type,
                                  int bit_depth);
unsigned LodePNG_decode32_file(unsigned char **out, unsigned *w, unsigned *h, const char *path);
unsigned LodePNG_decode_file(unsigned char **out, unsigned *w, unsigned *h, const char *path, int colour_type,
                             int bit_depth);
// A whole file in a framework block (release with mebo_free; null for an
// empty file).
unsigned LodePNG_loadFile(unsigned char **buffer, size_t *size, const char *path);

// BMP, else TGA.
cbitmap *mebo_load_image(const char *path);
// Uncompressed colour-mapped or true-colour TGA of 8 or 32 bits per pixel.
cbitmap *mebo_load_tga(const char *path);
// Uncompressed 24-bit BMP with a 40-byte header, rows without padding.
cbitmap *mebo_load_bmp(const char *path);
// 0 when written; 1 for a bitmap of another depth, or a file that could
// not be created or written.
int mebo_save_tga(const char *path, cbitmap *b);
int mebo_save_bmp(const char *path, cbitmap *b);
// The colour table (256 x R, G, B) of the last colour-mapped TGA loaded.
uint8_t *get_tga_palette();
