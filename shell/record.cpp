#include "shell/record.h"

#include <gif_lib.h>
#include <lz4hc.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <vector>

#include "cart/cart.h"
#include "cart/embedded.h"
#include "cart/working.h"
#include "console/present.h"
#include "console/run_chain.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "framework/write_allowance.h"
#include "framework/png_library.h"
#include "shell/app_state.h"
#include "shell/frame_pool.h"
#include "shell/saver.h"

cbitmap *video_clip[VIDEO_CLIP_SLOTS];
int video_clip_index;

namespace {

constexpr int FRAME_BYTES = VIDEO_FRAME_SIDE * VIDEO_FRAME_SIDE;
constexpr int RLE_RUN_MAX = 32512;

int saved_video;

int ring_size() { return app.gif_len <= 0 ? 0 : std::min(app.gif_len * 30, VIDEO_CLIP_SLOTS); }

void copy_frame(cbitmap *from, cbitmap *to) {
    int w = std::min(from->width, VIDEO_FRAME_SIDE), h = std::min(from->height, VIDEO_FRAME_SIDE);
    for (int y = 0; y < h; y++) std::memcpy(to->rows[y], from->rows[y], w);
}

// ---- what a cart's save takes ----

// A cart's save counts against the write allowance of the program that
// asked for it: its file at the call, its bytes as the worker writes them.
// A save whose file is not kept gives them back.
struct cart_share {
    bool counted = false;  // a cart's save (the user's count nothing)
    int program = 0;       // the program that asked
    int64_t bytes = 0;     // taken so far (on the worker)
    bool refused = false;  // the allowance took no more (set on the worker)
};

// Why a cart's save ended where it did.
const char *const ALLOWANCE_SPENT = "the run's write allowance is spent";

// On the worker: bytes of a save into its file. A cart's save takes `take`
// bytes from its program's allowance first (its size, and what it keeps for
// the bytes that must follow). 0, an errno value, or -1 when the allowance
// takes no more (nothing written).
int put_saved_bytes(int fd, const void *data, size_t size, cart_share &share, int64_t take) {
    if (share.counted && take > 0) {
        if (!write_allowance_take_bytes(share.program, take)) {
            share.refused = true;
            return -1;
        }
        share.bytes += take;
    }
    return mebo_write_all(fd, data, size);
}

// On the main thread once a save is over: a file not kept gives back what
// it took; the log hears when the allowance of the program running stopped
// it.
void settle_share(const cart_share &share, bool written) {
    if (!share.counted) return;
    if (!written) write_allowance_give_back(share.program, 1, share.bytes);
    if (share.refused && share.program == write_allowance.program) write_allowance_tell_spent();
}

// ---- screenshots ----

// What a screenshot job writes: the page as it was at the call.
struct screenshot_snapshot {
    int width, height, scale;
    std::vector<uint8_t> pixels;  // width x height console colours
    cpalette palette[MEBO_PALETTE_BYTES];
    cart_share share;
};

// The colours a screenshot uses, in the order the picture first shows them
// (colour 0 as colour 16, which is opaque), and the fewest bits a pixel
// needs for them. Indices of the same colour share one entry.
struct screenshot_colours {
    int count = 0;
    int bits = 1;
    uint8_t rgb[256][3];
    int16_t entry_of[256];  // console colour -> entry, -1 while unseen
};

screenshot_colours list_colours(const screenshot_snapshot &shot) {
    screenshot_colours c;
    std::fill(std::begin(c.entry_of), std::end(c.entry_of), (int16_t)-1);
    for (uint8_t v : shot.pixels) {
        int colour = v ? v : 16;
        if (c.entry_of[colour] >= 0) continue;
        const cpalette *p = shot.palette + colour * 3;
        int e = 0;
        while (e < c.count && std::memcmp(c.rgb[e], p, 3) != 0) e++;
        if (e == c.count) std::memcpy(c.rgb[c.count++], p, 3);
        c.entry_of[colour] = (int16_t)e;
    }
    c.bits = c.count <= 2 ? 1 : c.count <= 4 ? 2 : c.count <= 16 ? 4 : 8;
    return c;
}

// Pixel i of a picture of `bits`-bit pixels packed with no gap between rows,
// the first pixel in the highest bits.
void put_pixel(uint8_t *packed, size_t i, int bits, int value) {
    size_t bit = i * bits;
    packed[bit / 8] |= (uint8_t)(value << (8 - bits - bit % 8));
}

// On the worker: the page scaled up as paletted pixels with the colours in
// the order of first use. The encoder lists the colours of a picture that
// way itself, so it writes these pixels as they are: the same file as from
// the page through the palette as RGBA, without a 4-byte copy of every
// pixel and the encoder's lookup of each.
int write_screenshot(void *data, int fd, const char **reason) {
    screenshot_snapshot &shot = *static_cast<screenshot_snapshot *>(data);
    screenshot_colours colours = list_colours(shot);
    size_t width = (size_t)shot.width * shot.scale, height = (size_t)shot.height * shot.scale;
    size_t row_bits = width * colours.bits;
    std::unique_ptr<uint8_t[]> packed(new (std::nothrow) uint8_t[(height * row_bits + 7) / 8]());
    if (!packed) return ENOMEM;
    for (size_t y = 0; y < height; y++) {
        if (y % shot.scale != 0 && row_bits % 8 == 0) {
            uint8_t *row = packed.get() + y * row_bits / 8;
            std::memcpy(row, row - row_bits / 8, row_bits / 8);
            continue;
        }
        const uint8_t *in = shot.pixels.data() + (y / shot.scale) * shot.width;
        for (size_t x = 0; x < width; x++) {
            uint8_t v = in[x / shot.scale];
            put_pixel(packed.get(), y * width + x, colours.bits, colours.entry_of[v ? v : 16]);
        }
    }
    const mebo_png_functions &png_library = mebo_png();
    LodePNGState state;
    png_library.lodepng_state_init(&state);
    state.info_raw.colortype = LCT_PALETTE;
    state.info_raw.bitdepth = colours.bits;
    unsigned error = 0;
    for (int e = 0; e < colours.count && !error; e++)
        error = png_library.lodepng_palette_add(&state.info_raw, colours.rgb[e][0], colours.rgb[e][1],
                                                colours.rgb[e][2], 255);
    unsigned char *png = nullptr;
    size_t size = 0;
    if (!error) error = png_library.lodepng_encode(&png, &size, packed.get(), (unsigned)width, (unsigned)height, &state);
    png_library.lodepng_state_cleanup(&state);
    packed.reset();
    int result = error ? -1 : put_saved_bytes(fd, png, size, shot.share, (int64_t)size);
    std::free(png);
    if (error) *reason = "encoding failed";
    if (!error && result == -1) *reason = ALLOWANCE_SPENT;
    return result;
}

void release_screenshot(void *data, bool written) {
    auto *shot = static_cast<screenshot_snapshot *>(data);
    settle_share(shot->share, written);
    delete shot;
}

// ---- GIF ----

// The recorded frames a GIF job writes. The ring lends them: the recorder
// never draws into a lent bitmap, it takes a fresh one for that slot. A
// ring bitmap's user word counts the jobs holding it, negated once the ring
// has let it go (the last job to end frees it then).
struct gif_snapshot {
    std::vector<cbitmap *> frames;
    int scale;
    // A cart's GIF: its bytes count as they are written, and it ends,
    // shorter but whole, where the allowance takes no more.
    cart_share share;
    bool has_palette;
    cpalette palette[MEBO_PALETTE_BYTES];
};

void lend_frame(cbitmap *frame) { frame->user++; }

void return_frame(cbitmap *frame) {
    if (frame->user > 0)
        frame->user--;
    else if (++frame->user == 0)
        frame_pool_give(frame);
}

// The ring lets go of a lent bitmap: whoever returns it last frees it.
void let_go_of_frame(cbitmap *frame) { frame->user = -frame->user; }

void release_gif(void *data, bool written) {
    gif_snapshot *gif = static_cast<gif_snapshot *>(data);
    for (cbitmap *frame : gif->frames) return_frame(frame);
    settle_share(gif->share, written);
    delete gif;
}

struct gif_plan {
    int colours;      // 18, or 256 when a frame uses colours from 16 up
    int transparent;  // the "unchanged" index, -1 when every index is used
};

gif_plan plan_gif(const std::vector<cbitmap *> &frames) {
    bool used[256] = {};
    for (const cbitmap *frame : frames)
        for (int k = 0; k < FRAME_BYTES; k++) used[frame->pixels[k]] = true;
    if (std::none_of(used + 16, used + 256, [](bool u) { return u; })) return {18, GIF_UNCHANGED};
    // With every colour in play a changed pixel may not take the index that
    // means "unchanged": that index must be one no frame uses.
    if (!used[GIF_UNCHANGED]) return {256, GIF_UNCHANGED};
    for (int c = 0; c < 256; c++)
        if (!used[c]) return {256, c};
    return {256, -1};
}

ColorMapObject *make_colour_map(int colours, const gif_snapshot &gif) {
    ColorMapObject *map = GifMakeMapObject(1 << GifBitSize(colours), nullptr);
    if (!map) return nullptr;
    for (int i = 0; i < map->ColorCount; i++) {
        GifColorType &c = map->Colors[i];
        c.Red = c.Green = c.Blue = 0;
        if (i < colours && gif.has_palette) {
            c.Red = gif.palette[i * 3];
            c.Green = gif.palette[i * 3 + 1];
            c.Blue = gif.palette[i * 3 + 2];
        }
    }
    return map;
}

bool put_control_block(GifFileType *gif, int transparent) {
    GifByteType control[4] = {(GifByteType)(transparent >= 0), GIF_DELAY, 0,
                              (GifByteType)(transparent >= 0 ? transparent : 0)};
    return EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control) == GIF_OK;
}

bool put_loop_block(GifFileType *gif) {
    static GifByteType name[] = "NETSCAPE2.0";
    GifByteType loop[3] = {1, 0, 0};  // loop for ever
    return EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_OK &&
           EGifPutExtensionBlock(gif, 11, name) == GIF_OK && EGifPutExtensionBlock(gif, 3, loop) == GIF_OK &&
           EGifPutExtensionTrailer(gif) == GIF_OK;
}

// One frame scaled by k: pixels equal to the previous frame's become the
// transparent index.
bool put_frame(GifFileType *gif, const gif_snapshot &clip, int i, const gif_plan &plan, ColorMapObject *map,
               GifPixelType *line) {
    int k = clip.scale, side = VIDEO_FRAME_SIDE * k;
    if (i == 0 && !put_loop_block(gif)) return false;
    if (!put_control_block(gif, plan.transparent)) return false;
    if (i > 0 && gif->Image.ColorMap) {
        // The writer drops, without freeing, the local map of the frame
        // before when the next frame has none.
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
    if (EGifPutImageDesc(gif, 0, 0, side, side, false, i == 0 ? map : nullptr) != GIF_OK) return false;
    const cbitmap *frame = clip.frames[i];
    const cbitmap *previous = i > 0 && plan.transparent >= 0 ? clip.frames[i - 1] : nullptr;
    for (int sy = 0; sy < VIDEO_FRAME_SIDE; sy++) {
        const uint8_t *row = frame->rows[sy];
        const uint8_t *before = previous ? previous->rows[sy] : nullptr;
        for (int sx = 0; sx < VIDEO_FRAME_SIDE; sx++) {
            GifPixelType v = before && before[sx] == row[sx] ? (GifPixelType)plan.transparent : row[sx];
            std::memset(line + sx * k, v, k);
        }
        for (int r = 0; r < k; r++)
            if (EGifPutLine(gif, line, side) != GIF_OK) return false;
    }
    return true;
}

// A GIF's bytes on their way to its file: the library's writes are held
// and written a frame at a time, so that a cart's GIF that the allowance
// stops still ends whole.
struct gif_sink {
    int fd;
    cart_share &share;
    bool counted;  // what is held is still to be taken
    std::vector<GifByteType> held;
    int result;  // of the last write: 0, an errno value, -1 refused
};

int hold_gif_bytes(GifFileType *gif, const GifByteType *bytes, int n) {
    auto *sink = static_cast<gif_sink *>(gif->UserData);
    sink->held.insert(sink->held.end(), bytes, bytes + n);
    return n;
}

// Writes what is held, a cart's taken from the allowance with `reserve`
// bytes more for what must follow: whether it was written.
bool write_held(gif_sink &sink, int64_t reserve) {
    int64_t take = sink.counted ? (int64_t)sink.held.size() + reserve : 0;
    sink.result = put_saved_bytes(sink.fd, sink.held.data(), sink.held.size(), sink.share, take);
    sink.held.clear();
    return sink.result == 0;
}

// On the worker: the lent frames as a looping GIF.
int write_gif(void *data, int fd, const char **reason) {
    gif_snapshot &clip = *static_cast<gif_snapshot *>(data);
    int error = 0;
    gif_sink sink = {fd, clip.share, true, {}, 0};
    GifFileType *gif = EGifOpen(&sink, hold_gif_bytes, &error);
    if (!gif) {
        *reason = GifErrorString(error);
        return -1;
    }
    int side = VIDEO_FRAME_SIDE * clip.scale;
    gif_plan plan = plan_gif(clip.frames);
    ColorMapObject *map = make_colour_map(plan.colours, clip);
    std::vector<GifPixelType> line(side);
    bool ok = map != nullptr;
    if (ok) {
        EGifSetGifVersion(gif, true);
        ok = EGifPutScreenDesc(gif, side, side, plan.colours, 0, map) == GIF_OK;
    }
    // The first frame comes with the header and takes the trailer's byte
    // too: the GIF ends whole after any frame that was written. A stop
    // signal abandons the file: the run ends without waiting for it.
    int frames_written = 0;
    bool stopped = false;
    for (int i = 0; ok && sink.result == 0 && i < (int)clip.frames.size(); i++) {
        stopped = mebo_stop_signal() != 0;
        ok = !stopped && put_frame(gif, clip, i, plan, map, line.data());
        if (ok && write_held(sink, i == 0 ? 1 : 0)) frames_written++;
    }
    int library_error = gif->Error;
    if (EGifCloseFile(gif, &error) != GIF_OK) {
        ok = false;
        library_error = error;
    }
    GifFreeMapObject(map);
    if (sink.result > 0) return sink.result;
    if (stopped) {
        *reason = "the run was asked to stop";
        return -1;
    }
    if (!ok) {
        *reason = GifErrorString(library_error);
        return -1;
    }
    if (frames_written == 0) {
        *reason = ALLOWANCE_SPENT;
        return -1;
    }
    sink.counted = false;  // the trailer's byte was taken
    return write_held(sink, 0) ? 0 : sink.result;
}

}  // namespace

const char *get_output_file_name_base() {
    static char base[1024];
    const char *title = get_embedded_cart_title();
    std::snprintf(base, sizeof base, "%s", title && title[0] ? title : "VEMO-X");
    for (char *c = base; *c; c++) {
        bool keep = (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9') || *c == ' ' ||
                    *c == '-' || *c == '_';
        if (!keep) *c = ' ';
    }
    return base;
}

// The file of a save (saver_create_file), a cart's taken from the run's
// write allowance first, while any bytes are left: -1 when it is refused.
static int create_saved_file(const char *format, const char *writer, bool counted, char *path) {
    if (counted && !write_allowance_take(1, WRITE_SIZE_UNKNOWN)) return -1;
    int fd = saver_create_file(format, get_output_file_name_base(), writer, path);
    if (fd < 0 && counted) write_allowance_give_back(write_allowance.program, 1, 0);
    return fd;
}

// A save for the keys or for a cart (counted against the run's write
// allowance); *ticket is the saver's for its job.
static int take_screenshot(cbitmap *bitmap, int scale, bool counted, int *ticket) {
    if (!bitmap || bitmap->depth != 8 || !mebo_palette) return 1;
    char path[MEBO_PATH_MAX];
    int fd = create_saved_file("%s_%03d.png", "save_png_screenshot", counted, path);
    if (fd < 0) return 1;
    auto *shot = new screenshot_snapshot;
    shot->share = {counted, write_allowance.program};
    shot->scale = scale >= 1 ? std::min(scale, SCREENSHOT_SCALE_MAX)
                             : std::clamp(app.screenshot_scale, 1, SCREENSHOT_SCALE_MAX);
    shot->width = bitmap->width;
    shot->height = bitmap->height;
    shot->pixels.resize((size_t)bitmap->width * bitmap->height);
    for (int y = 0; y < bitmap->height; y++)
        std::memcpy(shot->pixels.data() + (size_t)y * bitmap->width, bitmap->rows[y], bitmap->width);
    std::memcpy(shot->palette, mebo_palette, sizeof shot->palette);
    mebo_debugf("saving screenshot to: %s\n", path);
    *ticket =
        saver_add({write_screenshot, release_screenshot, shot, "save_png_screenshot", "** failed to save screenshot"}, fd,
                  path);
    return 0;
}

void record_video_frame(cbitmap *bitmap) {
    int n = ring_size();
    if (n <= 0 || !bitmap) return;
    if (video_clip_index > n - 1) video_clip_index = n - 1;  // the ring was made shorter
    // Slots are made as the ring first reaches them: a short run never pays
    // for the whole ring. Every slot below the index exists already.
    cbitmap *&slot = video_clip[video_clip_index];
    if (!slot || slot->user != 0) {
        // A slot whose bitmap a save still reads gets a bitmap of its own.
        cbitmap *fresh = frame_pool_take();
        if (!fresh) return;
        if (slot) let_go_of_frame(slot);
        slot = fresh;
    }
    copy_frame(bitmap, slot);
    if (mebo_get_time() < pstate.extpal_glitch_time) draw_extpal_glitch(slot);
    if (video_clip_index < n - 1) {
        video_clip_index++;
        return;
    }
    // Full: the oldest frame's bitmap moves to the end, to be written next.
    cbitmap *oldest = video_clip[0];
    std::memmove(video_clip, video_clip + 1, (n - 1) * sizeof *video_clip);
    video_clip[n - 1] = oldest;
}

void reset_video() { video_clip_index = 0; }

void release_video() {
    saver_wait_all();  // every lent frame comes back first
    for (cbitmap *&slot : video_clip) slot = nullptr;
    frame_pool_release();
    video_clip_index = 0;
}

int get_current_gif_len() { return video_clip_index / 30; }

bool video_recording_on() { return ring_size() > 0; }

static int take_gif(int scale, bool counted, int *ticket) {
    if (!video_recording_on()) return GIF_RECORDING_OFF;
    if (video_clip_index <= 0) return GIF_NOTHING_RECORDED;
    auto *clip = new gif_snapshot;
    for (int i = 0; i < video_clip_index; i++) {
        // A frame that could not be made reads as blank.
        if (!video_clip[i]) video_clip[i] = frame_pool_take();
        if (!video_clip[i]) {
            release_gif(clip, false);
            return 1;
        }
        lend_frame(video_clip[i]);
        clip->frames.push_back(video_clip[i]);
    }
    int s = scale >= 1 ? scale : std::max(app.gif_scale, 1);
    clip->scale = std::min(s, GIF_SCALE_MAX);
    clip->has_palette = mebo_palette != nullptr;
    if (mebo_palette) std::memcpy(clip->palette, mebo_palette, sizeof clip->palette);
    char path[MEBO_PATH_MAX];
    // A GIF gets the mode every other saved file gets (0666 less the
    // umask), as screenshots do.
    int fd = create_saved_file("%s_%d.gif", "save_gif", counted, path);
    if (fd < 0) {
        release_gif(clip, false);
        return 1;
    }
    clip->share = {counted, write_allowance.program};
    mebo_debugf("saving video to: %s\n", path);
    *ticket = saver_add({write_gif, release_gif, clip, "save_gif", "** failed to save video"}, fd, path);
    return 0;
}

int save_png_screenshot(cbitmap *bitmap, int scale) {
    int ticket;
    return take_screenshot(bitmap, scale, false, &ticket);
}

int save_gif(int scale) {
    int ticket;
    return take_gif(scale, false, &ticket);
}

// The saver's ticket of the cart's last save of each kind; 0 none.
static int cart_save_ticket[VEMOX_CART_SAVE_KINDS];

int save_cart_picture(int kind, int scale) {
    int ticket = 0;
    int result = kind == VEMOX_CART_GIF ? take_gif(scale, true, &ticket)
                                        : take_screenshot(pstate.screen_page, scale, true, &ticket);
    if (result == 0) cart_save_ticket[kind] = ticket;
    return result;
}

bool cart_save_writing(int kind) { return cart_save_ticket[kind] != 0 && saver_holds(cart_save_ticket[kind]); }

int set_cart_label(cbitmap *) {
    vemox_cart *cart = working_cart();
    if (!cart || !pstate.screen_page) return 0;
    cbitmap *label = mebo_create_bitmap(VIDEO_FRAME_SIDE, VIDEO_FRAME_SIDE, 8);
    if (!label) return 0;
    copy_frame(pstate.screen_page, label);
    mebo_destroy_bitmap(cart->label);
    cart->label = label;
    return 0;
}

// ---- experiments ----

void save_video() {
    if (saved_video) return;
    saved_video = 1;
    mebo_mkdir("vidout");
    char path[64];
    for (int i = 0; i < video_clip_index; i++) {
        std::snprintf(path, sizeof path, "vidout/frame%03d.tga", i);
        if (video_clip[i]) mebo_save_tga(path, video_clip[i]);
    }
}

int rle_compress(const unsigned char *data, int length, cbuffer *buffer) {
    int written = 0;
    for (int at = 0; at < length;) {
        int run = 1;
        while (at + run < length && run < RLE_RUN_MAX && data[at + run] == data[at]) run++;
        if (run < 128) {
            cbuffer_add_uint8(buffer, run);
            written++;
        } else {
            cbuffer_add_uint8(buffer, 127 + (run + 128) / 256);
            cbuffer_add_uint8(buffer, (run - 128) % 256);
            written += 2;
        }
        cbuffer_add_uint8(buffer, data[at]);
        written++;
        at += run;
    }
    return written;
}

namespace {

int lz4_size(const void *data, int length) {
    int bound = LZ4_compressBound(length);
    char *out = bound > 0 ? (char *)mebo_malloc_(bound) : nullptr;
    if (!out) return 0;
    int size = LZ4_compress_HC((const char *)data, out, length, bound, LZ4HC_CLEVEL_DEFAULT);
    mebo_free(out);
    return size;
}

int rle_size(const unsigned char *data, int length, cbuffer **code) {
    *code = mebo_create_buffer(2 * length + 16);
    return *code ? rle_compress(data, length, *code) : 0;
}

}  // namespace

void record_stream() {
    static unsigned char previous[FRAME_BYTES];
    if (!pstate.screen_page) return;
    unsigned char frame[FRAME_BYTES], diff[FRAME_BYTES];
    for (int y = 0; y < VIDEO_FRAME_SIDE; y++)
        std::memcpy(frame + y * VIDEO_FRAME_SIDE, pstate.screen_page->rows[y], VIDEO_FRAME_SIDE);
    for (int i = 0; i < FRAME_BYTES; i++) diff[i] = frame[i] == previous[i] ? 'M' : frame[i];
    std::memcpy(previous, frame, sizeof previous);
    cbuffer *code = nullptr;
    int rle = rle_size(frame, FRAME_BYTES, &code);
    std::printf("lz4: %4d  ", lz4_size(frame, FRAME_BYTES));
    std::printf("rle: %4d  ", rle);
    std::printf("r&l: %4d  ", code ? lz4_size(code->data, code->size) : 0);
    std::printf("diff: %4d\n", lz4_size(diff, FRAME_BYTES));
    mebo_destroy_buffer(code);
}

void record_test_video() {
    constexpr int frames = 60, strip_bytes = FRAME_BYTES * frames;
    static cbitmap *strip, *reordered;
    static int calls;
    if (!strip) {
        strip = mebo_create_bitmap(VIDEO_FRAME_SIDE, VIDEO_FRAME_SIDE * frames, 8);
        reordered = mebo_create_bitmap(VIDEO_FRAME_SIDE, VIDEO_FRAME_SIDE * frames, 8);
    }
    if (!strip || !reordered || !mebo_back_page || mebo_back_page->depth != 8) return;
    int k = calls++ % frames;
    for (int y = 0; y < VIDEO_FRAME_SIDE && y < mebo_back_page->height; y++)
        std::memcpy(strip->rows[VIDEO_FRAME_SIDE * k + y], mebo_back_page->rows[y],
                    std::min(VIDEO_FRAME_SIDE, mebo_back_page->width));
    if (k != frames - 1) return;
    cbitmap *source = strip;
    if (mebo_get_key_state(MEBO_SCANCODE_LSHIFT)) {
        // Row i takes the same row of every frame in turn.
        int rows = VIDEO_FRAME_SIDE * frames;
        for (int i = 0; i < rows; i++)
            std::memcpy(reordered->rows[i], strip->rows[i / frames + (i % frames) * VIDEO_FRAME_SIDE], VIDEO_FRAME_SIDE);
        source = reordered;
    }
    cbuffer *code = nullptr;
    rle_size(source->pixels, strip_bytes, &code);
    if (code) std::printf("rle+lz4: %5d k/s\n", lz4_size(code->data, code->size) / 2048);
    mebo_destroy_buffer(code);
}
