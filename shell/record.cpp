#include "shell/record.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <lz4hc.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "cart/cart.h"
#include "cart/embedded.h"
#include "cart/working.h"
#include "console/present.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "shell/app_state.h"
#include "shell/frame_pool.h"

cbitmap *video_clip[VIDEO_CLIP_SLOTS];
int video_clip_index;

namespace {

constexpr int FRAME_BYTES = VIDEO_FRAME_SIDE * VIDEO_FRAME_SIDE;
// Names tried before giving up on a full desktop.
constexpr int OUTPUT_NAME_TRIES = 100000;
constexpr int RLE_RUN_MAX = 32512;

int saved_video;

int ring_size() { return app.gif_len <= 0 ? 0 : std::min(app.gif_len * 30, VIDEO_CLIP_SLOTS); }

// The first "<base>_<number>" path on the desktop that is not there yet.
bool first_free_name(const char *format, char *path) {
    char name[MEBO_PATH_MAX];
    for (int i = 0; i < OUTPUT_NAME_TRIES; i++) {
        std::snprintf(name, sizeof name, format, get_output_file_name_base(), i);
        if (!mebo_prefix_with_desktop_path(name, path)[0]) return false;
        if (!mebo_file_exists(path)) return true;
    }
    return false;
}

void copy_frame(cbitmap *from, cbitmap *to) {
    int w = std::min(from->width, VIDEO_FRAME_SIDE), h = std::min(from->height, VIDEO_FRAME_SIDE);
    for (int y = 0; y < h; y++) std::memcpy(to->rows[y], from->rows[y], w);
}

// ---- GIF ----

struct gif_plan {
    int colours;      // 18, or 256 when a frame uses colours from 16 up
    int transparent;  // the "unchanged" index, -1 when every index is used
};

gif_plan plan_gif() {
    bool used[256] = {};
    for (int i = 0; i < video_clip_index; i++) {
        if (!video_clip[i]) video_clip[i] = frame_pool_take();
        if (!video_clip[i]) continue;
        const uint8_t *p = video_clip[i]->pixels;
        for (int k = 0; k < FRAME_BYTES; k++) used[p[k]] = true;
    }
    if (std::none_of(used + 16, used + 256, [](bool u) { return u; })) return {18, GIF_UNCHANGED};
    // With every colour in play a changed pixel may not take the index that
    // means "unchanged": that index must be one no frame uses.
    if (!used[GIF_UNCHANGED]) return {256, GIF_UNCHANGED};
    for (int c = 0; c < 256; c++)
        if (!used[c]) return {256, c};
    return {256, -1};
}

ColorMapObject *make_colour_map(int colours) {
    ColorMapObject *map = GifMakeMapObject(1 << GifBitSize(colours), nullptr);
    if (!map) return nullptr;
    for (int i = 0; i < map->ColorCount; i++) {
        GifColorType &c = map->Colors[i];
        c.Red = c.Green = c.Blue = 0;
        if (i < colours && mebo_palette) {
            c.Red = mebo_palette[i * 3];
            c.Green = mebo_palette[i * 3 + 1];
            c.Blue = mebo_palette[i * 3 + 2];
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
bool put_frame(GifFileType *gif, int i, int k, const gif_plan &plan, ColorMapObject *map, GifPixelType *line) {
    int side = VIDEO_FRAME_SIDE * k;
    if (i == 0 && !put_loop_block(gif)) return false;
    if (!put_control_block(gif, plan.transparent)) return false;
    if (i > 0 && gif->Image.ColorMap) {
        // The writer drops, without freeing, the local map of the frame
        // before when the next frame has none.
        GifFreeMapObject(gif->Image.ColorMap);
        gif->Image.ColorMap = nullptr;
    }
    if (EGifPutImageDesc(gif, 0, 0, side, side, false, i == 0 ? map : nullptr) != GIF_OK) return false;
    const cbitmap *frame = video_clip[i];
    const cbitmap *previous = i > 0 && plan.transparent >= 0 ? video_clip[i - 1] : nullptr;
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

int save_png_screenshot(cbitmap *bitmap, int scale) {
    if (!bitmap) return 1;
    int s = scale >= 1 ? std::min(scale, SCREENSHOT_SCALE_MAX) : std::clamp(app.screenshot_scale, 1, SCREENSHOT_SCALE_MAX);
    char path[MEBO_PATH_MAX];
    if (!first_free_name("%s_%03d.png", path)) return 1;
    cbitmap *big = mebo_create_bitmap(bitmap->width * s, bitmap->height * s, 8);
    if (!big) return 1;
    for (int y = 0; y < big->height; y++)
        for (int x = 0; x < big->width; x++) {
            uint8_t v = bitmap->rows[y / s][x / s];
            big->rows[y][x] = v ? v : 16;  // colour 0 would be written transparent
        }
    mebo_debugf("saving screenshot to: %s\n", path);
    int result = mebo_save_png(path, big);
    mebo_destroy_bitmap(big);
    return result == 0 && mebo_file_exists(path) ? 0 : 1;
}

void record_video_frame(cbitmap *bitmap) {
    int n = ring_size();
    if (n <= 0 || !bitmap) return;
    if (video_clip_index > n - 1) video_clip_index = n - 1;  // the ring was made shorter
    // Slots are made as the ring first reaches them: a short run never pays
    // for the whole ring. Every slot below the index exists already.
    cbitmap *&slot = video_clip[video_clip_index];
    if (!slot && !(slot = frame_pool_take())) return;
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
    for (cbitmap *&slot : video_clip) slot = nullptr;
    frame_pool_release();
    video_clip_index = 0;
}

int get_current_gif_len() { return video_clip_index / 30; }

int save_gif(int scale) {
    if (video_clip_index <= 0) return 9;
    char path[MEBO_PATH_MAX];
    if (!first_free_name("%s_%d.gif", path)) return 1;
    int error = 0;
    // The library would create the file for its owner alone; a GIF gets the
    // mode every other saved file gets (0666 less the umask), as screenshots do.
    errno = 0;
    int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    GifFileType *gif = fd >= 0 ? EGifOpenFileHandle(fd, &error) : nullptr;
    if (!gif) {
        mebo_debugf("save_gif: could not write %s: %s\n", path, std::strerror(errno));
        if (fd >= 0) ::close(fd);
        return 1;
    }
    mebo_debugf("saving video to: %s\n", path);
    int s = scale >= 1 ? scale : std::max(app.gif_scale, 1);
    int k = std::min(s, GIF_SCALE_MAX);
    int side = VIDEO_FRAME_SIDE * k;
    gif_plan plan = plan_gif();
    ColorMapObject *map = make_colour_map(plan.colours);
    GifPixelType *line = (GifPixelType *)mebo_malloc(side);
    bool ok = map && line;
    if (ok) {
        EGifSetGifVersion(gif, true);
        ok = EGifPutScreenDesc(gif, side, side, plan.colours, 0, map) == GIF_OK;
    }
    for (int i = 0; ok && i < video_clip_index; i++) ok = video_clip[i] && put_frame(gif, i, k, plan, map, line);
    if (EGifCloseFile(gif, &error) != GIF_OK) ok = false;
    GifFreeMapObject(map);
    mebo_free(line);
    if (!ok) mebo_debugf("save_gif: could not write %s: %s\n", path, errno ? std::strerror(errno) : GifErrorString(error));
    return ok ? 0 : 1;
}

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
