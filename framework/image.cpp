#include "framework/image.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "framework/blit.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/png_library.h"
#include "framework/replace_file.h"
#include "framework/streamcheck.h"

static uint8_t tga_palette[MEBO_PALETTE_BYTES];

uint8_t *get_tga_palette() { return tga_palette; }

// ---------------------------------------------------------------- PNG

// Refusal of an image whose sides lie outside 1..max_side, found from its
// header before anything is decoded.
static const unsigned png_refused_size = 334;

// The library's code for an output colour type it does not know.
static const unsigned png_bad_colour_type = 31;

// Bytes of image data a PNG of this header inflates to: its scanlines, each
// led by a filter byte, in seven reduced passes when interlaced. 0 when the
// count passes 64 bits or a side is 0.
static uint64_t png_inflated_size(unsigned w, unsigned h, const LodePNGState &state) {
    const uint64_t bpp = mebo_png().lodepng_get_bpp(&state.info_png.color);
    bool overflow = false;
    auto scanlines = [&](uint64_t pw, uint64_t ph) -> uint64_t {
        uint64_t bytes = 0;
        if (pw == 0 || ph == 0) return 0;
        overflow |= __builtin_mul_overflow(ph, 1 + (pw * bpp + 7) / 8, &bytes);
        return bytes;
    };
    uint64_t total = 0;
    if (state.info_png.interlace_method == 0) {
        total = scanlines(w, h);
    } else {
        static const unsigned x0[7] = {0, 4, 0, 2, 0, 1, 0}, y0[7] = {0, 0, 4, 0, 2, 0, 1};
        static const unsigned dx[7] = {8, 8, 4, 4, 2, 2, 1}, dy[7] = {8, 8, 8, 4, 4, 2, 2};
        for (int pass = 0; pass < 7; pass++)
            overflow |= __builtin_add_overflow(total,
                                               scanlines(((uint64_t)w + dx[pass] - x0[pass] - 1) / dx[pass],
                                                         ((uint64_t)h + dy[pass] - y0[pass] - 1) / dy[pass]),
                                               &total);
    }
    return overflow || w == 0 || h == 0 ? 0 : total;
}

static uint32_t get_be32(const uint8_t *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

// Chunks handed to the library: the critical ones, and tRNS, the only other
// that changes a pixel. Text, colour profiles and the rest change none, and
// some are inflated whole: a file of many would cost time and memory for
// nothing.
static bool png_chunk_kept(const uint8_t *type) {
    bool critical = (type[0] & 0x20) == 0;
    return critical || std::memcmp(type, "tRNS", 4) == 0;
}

// Calls f(offset, length) for each run of bytes the library is handed: the
// signature, each kept chunk, and whatever follows a chunk that overruns
// the data (the library refuses it).
template <typename F> static void png_kept_runs(const uint8_t *data, size_t size, F f) {
    const size_t signature = 8, chunk_frame = 12;  // length, type, CRC
    if (size < signature) return f(0, size);
    f(0, signature);
    size_t p = signature;
    while (size - p >= chunk_frame) {
        uint32_t length = get_be32(data + p);
        if (length > size - p - chunk_frame) break;
        if (png_chunk_kept(data + p + 4)) f(p, chunk_frame + length);
        p += chunk_frame + length;
    }
    if (p < size) f(p, size - p);
}

// The PNG with its ancillary chunks but tRNS left out: the data itself when
// it holds none, else a copy in a framework block (*copy, for the caller to
// free); null when that block cannot be had.
static const uint8_t *png_without_ancillary(const uint8_t *data, size_t *size, uint8_t **copy) {
    *copy = nullptr;
    size_t kept = 0;
    png_kept_runs(data, *size, [&](size_t, size_t n) { kept += n; });
    if (kept == *size) return data;
    *copy = (uint8_t *)mebo_malloc((int)kept);
    if (!*copy) return nullptr;
    size_t at = 0;
    png_kept_runs(data, *size, [&](size_t from, size_t n) {
        std::memcpy(*copy + at, data + from, n);
        at += n;
    });
    *size = kept;
    return *copy;
}

unsigned mebo_decode_png(unsigned char **out, unsigned *w, unsigned *h, const uint8_t *data, size_t size,
                         int colour_type, int bit_depth, int max_side) {
    *out = nullptr;
    *w = *h = 0;
    if (colour_type != LCT_GREY && colour_type != LCT_RGB && colour_type != LCT_PALETTE &&
        colour_type != LCT_GREY_ALPHA && colour_type != LCT_RGBA)
        return png_bad_colour_type;
    if (size > (size_t)MEBO_PNG_MAX_FILE) return MEBO_PNG_TOO_LARGE;
    uint8_t *copy;
    data = png_without_ancillary(data, &size, &copy);
    if (!data) return MEBO_PNG_NO_MEMORY;
    LodePNGState state;
    mebo_png().lodepng_state_init(&state);
    state.info_raw.colortype = (LodePNGColorType)colour_type;
    state.info_raw.bitdepth = (unsigned)bit_depth;
    unsigned iw = 0, ih = 0;
    unsigned error = mebo_png().lodepng_inspect(&iw, &ih, &state, data, size);
    if (!error && max_side > 0 && (iw < 1 || ih < 1 || iw > (unsigned)max_side || ih > (unsigned)max_side))
        error = png_refused_size;
    if (!error) {
        // Inflating stops once it passes what the header needs, so a small
        // file cannot demand gigabytes.
        uint64_t needed = png_inflated_size(iw, ih, state);
        if (needed == 0 || needed > SIZE_MAX) error = png_refused_size;
        state.decoder.zlibsettings.max_output_size = (size_t)needed;
    }
    if (!error) error = mebo_png().lodepng_decode(out, w, h, &state, data, size);
    mebo_png().lodepng_state_cleanup(&state);
    mebo_free(copy);
    return error;
}

// Reads a whole open disk file, from its start, into a framework block.
static unsigned read_whole_file(FILE *file, unsigned char **buffer, size_t *size) {
    *buffer = nullptr;
    *size = 0;
    if (fseek(file, 0, SEEK_END) != 0) return MEBO_PNG_NOT_OPENED;
    long length = ftell(file);
    if (length < 0) return MEBO_PNG_NOT_OPENED;
    if (length > MEBO_PNG_MAX_FILE) return MEBO_PNG_TOO_LARGE;
    if (fseek(file, 0, SEEK_SET) != 0) return MEBO_PNG_NOT_OPENED;
    if (length == 0) return 0;
    unsigned char *block = (unsigned char *)mebo_malloc((int)length);
    if (!block) return MEBO_PNG_NO_MEMORY;
    if (fread(block, 1, (size_t)length, file) != (size_t)length) {
        mebo_free(block);
        return MEBO_PNG_NOT_OPENED;
    }
    *buffer = block;
    *size = (size_t)length;
    return 0;
}

static unsigned decode_stream(unsigned char **out, unsigned *w, unsigned *h, cfile *f, int colour_type,
                              int bit_depth, int max_side) {
    *out = nullptr;
    *w = *h = 0;
    if (!f) return MEBO_PNG_NULL_STREAM;
    if (f->kind == CFILE_MEMORY) {
        f->position = 0;
        if ((int64_t)f->size > MEBO_PNG_MAX_FILE) return MEBO_PNG_TOO_LARGE;
        return mebo_decode_png(out, w, h, f->data, f->data ? (size_t)f->size : 0, colour_type, bit_depth, max_side);
    }
    if (f->kind != CFILE_DISK || !f->file) return 0;
    unsigned char *block;
    size_t size;
    unsigned error = read_whole_file(f->file, &block, &size);
    // The stream keeps its own position: it is where that read left the file.
    long at = ftell(f->file);
    if (at >= 0 && at <= INT_MAX) f->position = (int)at;
    if (!error) error = mebo_decode_png(out, w, h, block, size, colour_type, bit_depth, max_side);
    mebo_free(block);
    return error;
}

unsigned LodePNG_decode_mebo_file(unsigned char **out, unsigned *w, unsigned *h, cfile *f, int colour_type,
                                  int bit_depth) {
    return decode_stream(out, w, h, f, colour_type, bit_depth, 0);
}

unsigned LodePNG_decode32_mebo_file(unsigned char **out, unsigned *w, unsigned *h, cfile *f) {
    return LodePNG_decode_mebo_file(out, w, h, f, LCT_RGBA, 8);
}

unsigned LodePNG_loadFile(unsigned char **buffer, size_t *size, const char *path) {
    *buffer = nullptr;
    *size = 0;
    FILE *file = path ? fopen(path, "rb") : nullptr;
    if (!file) return MEBO_PNG_NOT_OPENED;
    unsigned error = read_whole_file(file, buffer, size);
    fclose(file);
    return error;
}

unsigned LodePNG_decode_file(unsigned char **out, unsigned *w, unsigned *h, const char *path, int colour_type,
                             int bit_depth) {
    *out = nullptr;
    *w = *h = 0;
    unsigned char *block;
    size_t size;
    unsigned error = LodePNG_loadFile(&block, &size, path);
    if (!error) error = mebo_decode_png(out, w, h, block, size, colour_type, bit_depth, 0);
    mebo_free(block);
    return error;
}

unsigned LodePNG_decode32_file(unsigned char **out, unsigned *w, unsigned *h, const char *path) {
    return LodePNG_decode_file(out, w, h, path, LCT_RGBA, 8);
}

// R, G, B, A bytes and 0xAARRGGBB words in memory differ by bytes 0 and 2.
static void swap_red_blue(uint8_t *pixels, size_t count) {
    for (size_t i = 0; i < count; i++) {
        uint8_t t = pixels[i * 4];
        pixels[i * 4] = pixels[i * 4 + 2];
        pixels[i * 4 + 2] = t;
    }
}

cbitmap *mebo_load_png_from_file(cfile *f) {
    unsigned char *rgba = nullptr;
    unsigned w = 0, h = 0;
    unsigned error = decode_stream(&rgba, &w, &h, f, LCT_RGBA, 8, MEBO_PNG_MAX_SIDE);
    cbitmap *b = nullptr;
    if (!error && rgba && w >= 1 && h >= 1 && w <= MEBO_PNG_MAX_SIDE && h <= MEBO_PNG_MAX_SIDE)
        b = mebo_create_bitmap((int)w, (int)h, 32);
    if (b) {
        memcpy(b->pixels, rgba, (size_t)w * h * 4);
        swap_red_blue(b->pixels, (size_t)w * h);
    }
    free(rgba);
    if (!b) {
        if (!error) error = png_refused_size;
        mebo_debugf("mebo_load_png: no image (error %u)\n", error);
    }
    return b;
}

cbitmap *mebo_load_png(const char *path) {
    cfile *f = mebo_fopen(path, "rb");
    if (!f) return nullptr;
    cbitmap *b = mebo_load_png_from_file(f);
    mebo_fclose(f);
    return b;
}

// A 32-bit copy of any bitmap, 8-bit ones through mebo_palette.
static cbitmap *copy_as_32(cbitmap *b) {
    if (b->depth != 8 && b->depth != 32) return nullptr;
    if (b->depth == 8 && !mebo_palette) return nullptr;
    cbitmap *copy = mebo_create_bitmap(b->width, b->height, 32);
    if (!copy) return nullptr;
    if (b->depth == 32)
        mebo_blit(b, copy, 0, 0, 0, 0, b->width, b->height);
    else
        mebo_convert_bitmap(b, copy, mebo_palette);
    return copy;
}

// ---------------------------------------------------------------- quick RGBA PNG

namespace {

// The deflate state of quick encodes, kept by each thread that makes them,
// so that its blocks are not mapped afresh for every picture. A small
// window: the pictures' runs are short, and its memory is a tenth of the
// default's.
struct kept_deflate {
    z_stream z{};
    bool ready = false;
    ~kept_deflate() {
        if (ready) deflateEnd(&z);
    }
    z_stream *take() {
        ready = ready ? deflateReset(&z) == Z_OK : deflateInit2(&z, 3, Z_DEFLATED, 12, 5, Z_DEFAULT_STRATEGY) == Z_OK;
        return ready ? &z : nullptr;
    }
};
thread_local kept_deflate kept;

void put_be32(uint8_t *p, uint32_t v) {
    p[0] = (uint8_t)(v >> 24);
    p[1] = (uint8_t)(v >> 16);
    p[2] = (uint8_t)(v >> 8);
    p[3] = (uint8_t)v;
}

// The chunk whose data (length bytes) lies 8 bytes past `at`: its length,
// type and CRC written around it. Where the next chunk starts.
uint8_t *close_chunk(uint8_t *at, const char *type, uint32_t length) {
    put_be32(at, length);
    std::memcpy(at + 4, type, 4);
    put_be32(at + 8 + length, (uint32_t)crc32(crc32(0, nullptr, 0), at + 4, 4 + length));
    return at + 12 + length;
}

// An 8-bit RGBA PNG of a 32-bit bitmap, each row unfiltered and deflated as
// it is made: no copy of the picture is held.
int encode_rgba_quick(const cbitmap *b, unsigned char **png, size_t *size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    z_stream *z = kept.take();
    if (!z) return 2;
    const size_t row_bytes = 1 + 4 * (size_t)b->width;
    const uLong bound = deflateBound(z, (uLong)(row_bytes * (size_t)b->height));
    uint8_t *out = (uint8_t *)malloc(sizeof signature + 25 + 12 + bound + 12);
    std::vector<uint8_t> row(row_bytes);
    if (!out) return 2;
    std::memcpy(out, signature, sizeof signature);
    uint8_t *ihdr = out + sizeof signature;
    put_be32(ihdr + 8, (uint32_t)b->width);
    put_be32(ihdr + 12, (uint32_t)b->height);
    const uint8_t form[5] = {8, 6, 0, 0, 0};  // 8 bits, RGBA, deflate, no filter choice, no interlace
    std::memcpy(ihdr + 16, form, sizeof form);
    uint8_t *idat = close_chunk(ihdr, "IHDR", 13);
    z->next_out = idat + 8;
    z->avail_out = (uInt)bound;
    int status = Z_OK;
    for (int y = 0; y < b->height && status == Z_OK; y++) {
        // Bitmap bytes come blue, green, red, alpha.
        const uint8_t *p = b->pixels + (size_t)y * b->width * 4;
        for (size_t i = 1; i < row_bytes; i += 4, p += 4) {
            row[i] = p[2];
            row[i + 1] = p[1];
            row[i + 2] = p[0];
            row[i + 3] = p[3];
        }
        z->next_in = row.data();
        z->avail_in = (uInt)row_bytes;
        status = deflate(z, y + 1 == b->height ? Z_FINISH : Z_NO_FLUSH);
    }
    if (status != Z_STREAM_END) {
        free(out);
        return 2;
    }
    uint8_t *end = close_chunk(close_chunk(idat, "IDAT", (uint32_t)z->total_out), "IEND", 0);
    *png = out;
    *size = (size_t)(end - out);
    return 0;
}

}  // namespace

int mebo_encode_png(cbitmap *b, unsigned char **png, size_t *size, mebo_png_form form) {
    *png = nullptr;
    *size = 0;
    if (form == MEBO_PNG_RGBA_QUICK && b && b->depth == 32 && b->width > 0 && b->height > 0)
        return encode_rgba_quick(b, png, size);
    cbitmap *copy = b ? copy_as_32(b) : nullptr;
    if (!copy) return 1;
    swap_red_blue(copy->pixels, (size_t)copy->width * copy->height);
    unsigned error =
        mebo_png().lodepng_encode32(png, size, copy->pixels, (unsigned)copy->width, (unsigned)copy->height);
    mebo_destroy_bitmap(copy);
    return error ? 2 : 0;
}

int mebo_save_png(const char *path, cbitmap *b, mebo_png_form form) {
    errno = 0;
    if (!b || !path) return 1;
    unsigned char *png = nullptr;
    size_t size = 0;
    int encoded = mebo_encode_png(b, &png, &size, form);
    if (encoded == 1) {
        mebo_debugf("mebo_save_png: cannot save %s\n", path);
        errno = 0;
        return 1;
    }
    int result = 1;
    int reason = 0;  // errno of the failed open or write
    if (encoded == 0) {
        // A cart saved as a picture is rewritten whole: a failed write keeps the old one.
        auto write = [png, size](cfile *f) {
            checked_writer w = {f, false};
            checked_put(w, png, (int64_t)size);
            return !w.failed;
        };
        result = mebo_replace_file(path, write);
        reason = result ? errno : 0;
    }
    free(png);
    if (result) {
        mebo_debug_error("mebo_save_png: could not write %s: %s", path,
                         reason ? mebo_file_error_text(reason) : "encoding failed");
        errno = reason;  // for the caller's message
    }
    return result;
}

// ---------------------------------------------------------------- TGA and BMP

static uint32_t get_u16(const uint8_t *p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8; }
static uint32_t get_u32(const uint8_t *p) { return get_u16(p) | get_u16(p + 2) << 16; }

static bool read_exact(cfile *f, void *dst, int64_t n) {
    return n == 0 || (mebo_stream_has(f, n) && mebo_fread(dst, 1, (int)n, f) == (int)n);
}

// Ends a load: closes the stream and logs how it went.
static cbitmap *finish_load(cfile *f, cbitmap *b) {
    mebo_fclose(f);
    mebo_debug(b ? "ok\n" : "failed\n");
    return b;
}

static cbitmap *fail_load(cfile *f, cbitmap *b) {
    mebo_destroy_bitmap(b);
    return finish_load(f, nullptr);
}

cbitmap *mebo_load_tga(const char *path) {
    mebo_debugf("mebo_load_tga %s ", path);
    cfile *f = mebo_fopen(path, "rb");
    if (!f) {
        mebo_debug("not found\n");
        return nullptr;
    }
    uint8_t head[18];
    if (!read_exact(f, head, sizeof head)) return fail_load(f, nullptr);
    int id_length = head[0], map_type = head[1], image_type = head[2];
    mebo_debugf("[%d %d]", image_type, map_type);
    if (image_type != 1 && image_type != 2) return fail_load(f, nullptr);
    int map_length = (int)get_u16(head + 5), map_entry_bits = head[7];
    int width = (int)get_u16(head + 12), height = (int)get_u16(head + 14), depth = head[16];
    int descriptor = head[17];
    if (depth != 8 && depth != 32) return fail_load(f, nullptr);
    // The colour table holds 256 entries; a longer map is refused.
    if (map_length > 256) return fail_load(f, nullptr);
    int64_t map_bytes = map_length && map_entry_bits == 24 ? (int64_t)map_length * 3 : 0;
    int64_t pixel_bytes = (int64_t)width * height * (depth / 8);
    if (!mebo_stream_has(f, id_length + map_bytes + pixel_bytes)) return fail_load(f, nullptr);
    cbitmap *b = mebo_create_bitmap(width, height, depth);
    if (!b) return fail_load(f, nullptr);
    mebo_fseek(f, id_length, 1);
    if (map_bytes) {
        uint8_t map[256 * 3];
        if (!read_exact(f, map, map_bytes)) return fail_load(f, b);
        for (int i = 0; i < map_length; i++) {
            tga_palette[i * 3] = map[i * 3 + 2];
            tga_palette[i * 3 + 1] = map[i * 3 + 1];
            tga_palette[i * 3 + 2] = map[i * 3];
        }
    }
    bool top_first = descriptor & 0x20;
    for (int i = 0; i < height; i++) {
        int row = top_first ? i : height - 1 - i;
        if (!read_exact(f, b->rows[row], (int64_t)width * (depth / 8))) return fail_load(f, b);
    }
    return finish_load(f, b);
}

cbitmap *mebo_load_bmp(const char *path) {
    mebo_debugf("mebo_load_bmp %s ", path);
    cfile *f = mebo_fopen(path, "rb");
    if (!f) {
        mebo_debug("not found\n");
        return nullptr;
    }
    uint8_t head[54];
    if (!read_exact(f, head, sizeof head)) return fail_load(f, nullptr);
    int width = (int)get_u32(head + 18), height = (int)get_u32(head + 22);
    bool plain = head[0] == 'B' && head[1] == 'M' && get_u16(head + 28) == 24 && get_u32(head + 30) == 0 &&
                 get_u32(head + 46) == 0;
    // Top-down files (negative height) are outside the form read here.
    if (!plain || width <= 0 || height <= 0) return fail_load(f, nullptr);
    int64_t row_bytes = (int64_t)width * 3;
    // Divides rather than multiplies: sides near 2^31 overflow the product.
    int64_t left = mebo_stream_bytes_left(f);
    if (left < 0 || row_bytes > left / height) return fail_load(f, nullptr);
    cbitmap *b = mebo_create_bitmap(width, height, 32);
    if (!b) return fail_load(f, nullptr);
    uint8_t *row = (uint8_t *)mebo_malloc((int)row_bytes);
    if (!row) return fail_load(f, b);
    for (int i = 0; i < height && b; i++) {
        if (!read_exact(f, row, row_bytes)) {
            b = mebo_destroy_bitmap(b);
            break;
        }
        uint32_t *out = (uint32_t *)b->rows[height - 1 - i];
        for (int x = 0; x < width; x++)
            out[x] = row[x * 3] | (uint32_t)row[x * 3 + 1] << 8 | (uint32_t)row[x * 3 + 2] << 16;
    }
    mebo_free(row);
    return finish_load(f, b);
}

cbitmap *mebo_load_image(const char *path) {
    cbitmap *b = mebo_load_bmp(path);
    return b ? b : mebo_load_tga(path);
}

int mebo_save_tga(const char *path, cbitmap *b) {
    mebo_debugf("mebo_save_tga %s\n", path);
    if (!b || (b->depth != 8 && b->depth != 32) || !b->rows) return 1;
    bool mapped = b->depth == 8;
    cfile *f = mebo_fopen(path, "wb");
    if (!f) return 1;
    checked_writer w = {f, false};
    checked_put_u8(w, 0);
    checked_put_u8(w, mapped ? 1 : 0);
    checked_put_u8(w, mapped ? 1 : 2);
    checked_put_u16(w, 0);
    checked_put_u16(w, mapped ? 256 : 0);
    checked_put_u8(w, mapped ? 24 : 0);
    checked_put_u16(w, 0);
    checked_put_u16(w, 0);
    checked_put_u16(w, b->width);
    checked_put_u16(w, b->height);
    checked_put_u8(w, b->depth);
    checked_put_u8(w, 0);  // bottom-left origin
    if (mapped) {
        for (int i = 0; i < 256; i++) {
            const uint8_t *c = mebo_palette ? mebo_palette + i * 3 : nullptr;
            uint8_t bgr[3] = {c ? c[2] : (uint8_t)0, c ? c[1] : (uint8_t)0, c ? c[0] : (uint8_t)0};
            checked_put(w, bgr, 3);
        }
    }
    for (int row = b->height - 1; row >= 0; row--) checked_put(w, b->rows[row], (int64_t)b->width * (b->depth / 8));
    int result = mebo_close_written_file(f) || w.failed ? 1 : 0;
    if (!result) mebo_debugf("saved %s\n", path);
    return result;
}

int mebo_save_bmp(const char *path, cbitmap *b) {
    mebo_debugf("mebo_save_bmp %s\n", path);
    if (!b || b->depth != 32) return 1;
    cfile *f = mebo_fopen(path, "wb");
    if (!f) return 1;
    checked_writer w = {f, false};
    checked_put(w, "BM", 2);
    checked_put_u32(w, (uint32_t)((int64_t)b->width * 3 * b->height + 54));
    checked_put_u16(w, 0);
    checked_put_u16(w, 0);
    checked_put_u32(w, 54);
    checked_put_u32(w, 40);
    checked_put_u32(w, (uint32_t)b->width);
    checked_put_u32(w, (uint32_t)b->height);
    checked_put_u16(w, 1);
    checked_put_u16(w, 24);
    checked_put_u32(w, 0);
    checked_put_u32(w, 48);  // the image-size field as this format has always written it
    checked_put_u32(w, 2834);
    checked_put_u32(w, 2834);
    checked_put_u32(w, 0);
    checked_put_u32(w, 0);
    for (int i = 0; i < b->height && !w.failed; i++) {
        int y = b->height - 1 - i;
        for (int x = 0; x < b->width; x++) {
            uint32_t p = mebo_getpixel(b, x, y);
            uint8_t bgr[3] = {(uint8_t)p, (uint8_t)(p >> 8), (uint8_t)(p >> 16)};
            checked_put(w, bgr, 3);
        }
    }
    return mebo_close_written_file(f) || w.failed ? 1 : 0;
}
