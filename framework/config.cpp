#include "framework/config.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/replace_file.h"
#include "framework/video.h"

mebo_config cconfig;
mebo_config cconfig0;
static mebo_load_config_hook mebo_load_config_func = nullptr;
static mebo_save_config_hook mebo_save_config_func = nullptr;

// An early end (a start that failed, an export run) leaves config.txt as it
// was: the values of a run that never settled would replace the user's.
static bool config_save_skipped = false;

void mebo_set_load_config_func(mebo_load_config_hook hook) { mebo_load_config_func = hook; }
void mebo_set_save_config_func(mebo_save_config_hook hook) { mebo_save_config_func = hook; }

void mebo_config_skip_save() { config_save_skipped = true; }

int mebo_temporary_home = 0;

// ---- values that hold for one run ------------------------------------------

// A setting's field and the bytes it holds or is to hold.
struct field_value {
    void *field;
    std::vector<unsigned char> bytes;
};
// Every field the command line set, with the value config.txt keeps for it.
static std::vector<field_value> kept_values;

static field_value value_of(void *field, size_t size) {
    const unsigned char *bytes = static_cast<const unsigned char *>(field);
    return {field, std::vector<unsigned char>(bytes, bytes + size)};
}

static void remember_kept_value(void *field, size_t size) {
    for (const field_value &k : kept_values)
        if (k.field == field) return;  // the value before the first option is the one kept
    kept_values.push_back(value_of(field, size));
}

void mebo_config_set_for_run(int *field, int value) {
    remember_kept_value(field, sizeof *field);
    *field = value;
}

void mebo_config_set_text_for_run(char *field, size_t size, const char *value) {
    remember_kept_value(field, size);
    mebo_copy_text(field, size, value);
}

void mebo_config_changed(const void *field) {
    std::erase_if(kept_values, [field](const field_value &k) { return k.field == field; });
}

static void put_values(const std::vector<field_value> &values) {
    for (const field_value &v : values) std::memcpy(v.field, v.bytes.data(), v.bytes.size());
}

// Puts the kept values in place; returns the run's values, to be put back.
static std::vector<field_value> put_kept_values() {
    std::vector<field_value> run;
    for (const field_value &k : kept_values) run.push_back(value_of(k.field, k.bytes.size()));
    put_values(kept_values);
    return run;
}

void mebo_config_default() {
    std::memset(&cconfig, 0, sizeof cconfig);
    config_save_skipped = false;
    kept_values.clear();
    // An arcade cabinet's system image leaves this file behind.
    if (mebo_build_rpi && mebo_file_exists("/boot/config.txt.picade-preinstall")) {
        mebo_debug("detected picade\n");
        cconfig.cabinet = 1;
    }
    cconfig.sound_volume = cconfig.cabinet ? 64 : 256;
    cconfig.music_volume = 256;
    cconfig.foreground_sleep_ms = cconfig.cabinet ? 5 : mebo_build_rpi ? 1 : 2;
    cconfig.background_sleep_ms = 10;
    cconfig.window_x = -1;
    cconfig.window_y = -1;
    cconfig.display = -1;
    cconfig.mix_buffer_size = 1024;
    cconfig.windib = -1;
    cconfig.fullscreen_method = 1;
    cconfig.pixel_perfect = -1;
    cconfig.keep_aspect = 1;
    cconfig.timeout = 30;
    mebo_copy_text(cconfig.web_host, sizeof cconfig.web_host, "vemox.invalid");
    mebo_copy_text(cconfig.cart_header_url, sizeof cconfig.cart_header_url, "https://vemox.invalid");
}

// ---- reading config.txt ----------------------------------------------------

enum config_value { ONE_INT, TWO_INTS, VIDEO_MODE, WINDOW_POSITION, DESKTOP_PATH, TEXT };

struct config_key {
    const char *key;
    config_value value;
    int *first;
    int *second;
    char *text;         // TEXT: a field of text_size bytes
    size_t text_size;
};

static void read_key(const config_key &k, const char *line) {
    // The value starts after the key and one separator character, so a
    // line such as "windowedx 1" still gives its number.
    size_t skip = std::strlen(k.key) + 1;
    const char *rest = std::strlen(line) >= skip ? line + skip : "";
    switch (k.value) {
    case ONE_INT:
        std::sscanf(rest, " %d", k.first);
        break;
    case TWO_INTS:
        std::sscanf(rest, " %d %d", k.first, k.second);
        break;
    case VIDEO_MODE:
        std::sscanf(rest, " %d %d", &cconfig.window_width, &cconfig.window_height);
        cconfig.screen_width = cconfig.window_width;
        cconfig.screen_height = cconfig.window_height;
        break;
    case WINDOW_POSITION:
        std::sscanf(rest, " %d %d", &cconfig.window_x, &cconfig.window_y);
        mebo_debugf("new window position: %d, %d\n", cconfig.window_x, cconfig.window_y);
        break;
    case DESKTOP_PATH:
        mebo_fix_path_string(rest, cconfig.desktop_path);
        break;
    case TEXT: {
        while (*rest == ' ') rest++;
        mebo_copy_text(k.text, k.text_size, rest);
        break;
    }
    }
}

void mebo_config_load() {
    char path[MEBO_PATH_MAX];
    cfile *f = mebo_fopen(mebo_prefix_with_appdata_path("config.txt", path), "r");
    if (!f) f = mebo_fopen(mebo_prefix_with_program_path("config.txt", path), "r");
    // The first pass over the command line served to find this file. The
    // file is read over what was there before it, and the second pass sets
    // the run's values again over the file's, which are then the ones kept.
    put_kept_values();
    kept_values.clear();
    if (!f) return;

    const config_key keys[] = {
        {"video_mode", VIDEO_MODE, nullptr, nullptr, nullptr, 0},
        {"window_size", TWO_INTS, &cconfig.window_width, &cconfig.window_height, nullptr, 0},
        {"screen_size", TWO_INTS, &cconfig.screen_width, &cconfig.screen_height, nullptr, 0},
        {"windowed", ONE_INT, &cconfig.windowed, nullptr, nullptr, 0},
        {"foreground_sleep_ms", ONE_INT, &cconfig.foreground_sleep_ms, nullptr, nullptr, 0},
        {"background_sleep_ms", ONE_INT, &cconfig.background_sleep_ms, nullptr, nullptr, 0},
        {"sound_volume", ONE_INT, &cconfig.sound_volume, nullptr, nullptr, 0},
        {"music_volume", ONE_INT, &cconfig.music_volume, nullptr, nullptr, 0},
        {"mix_buffer_size", ONE_INT, &cconfig.mix_buffer_size, nullptr, nullptr, 0},
        {"windib", ONE_INT, &cconfig.windib, nullptr, nullptr, 0},
        {"opengl_blit", ONE_INT, &cconfig.opengl_blit, nullptr, nullptr, 0},
        {"show_fps", ONE_INT, &cconfig.show_fps, nullptr, nullptr, 0},
        {"large_window", ONE_INT, &cconfig.large_window, nullptr, nullptr, 0},
        {"frameless", ONE_INT, &cconfig.frameless, nullptr, nullptr, 0},
        {"window_position", WINDOW_POSITION, nullptr, nullptr, nullptr, 0},
        {"sessions", ONE_INT, &cconfig.sessions, nullptr, nullptr, 0},
        {"rmb_key", ONE_INT, &cconfig.rmb_key, nullptr, nullptr, 0},
        {"desktop_path", DESKTOP_PATH, nullptr, nullptr, nullptr, 0},
        {"fullscreen_method", ONE_INT, &cconfig.fullscreen_method, nullptr, nullptr, 0},
        {"web_host", TEXT, nullptr, nullptr, cconfig.web_host, sizeof cconfig.web_host},
        {"cart_header_url", TEXT, nullptr, nullptr, cconfig.cart_header_url, sizeof cconfig.cart_header_url},
    };

    mebo_debug("Found config.txt\n");
    mebo_debug(">\n");
    char line[255];
    int line_number = 0;
    while (!mebo_feof(f)) {
        if (!mebo_fgets(line, sizeof line, f)) break;
        size_t length = std::strlen(line);
        while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == '\n')) line[--length] = 0;
        line_number++;
        if (line[0] && line[0] != '/') mebo_debugf("%02d %s\n", line_number, line);

        const config_key *found = nullptr;
        for (const config_key &k : keys) {
            if (std::strncmp(line, k.key, std::strlen(k.key)) == 0) {
                found = &k;
                break;
            }
        }
        if (!found) {
            if (mebo_load_config_func) mebo_load_config_func(line);
            continue;
        }
        read_key(*found, line);
    }
    mebo_debug("<\n");

    auto clamp = [](int &v, int low, int high) { v = v < low ? low : v > high ? high : v; };
    clamp(cconfig.sound_volume, 0, 256);
    clamp(cconfig.music_volume, 0, 256);
    clamp(cconfig.foreground_sleep_ms, 0, 200);
    clamp(cconfig.background_sleep_ms, 0, 200);
    if (cconfig.mix_buffer_size < 512 || cconfig.mix_buffer_size > 8192) cconfig.mix_buffer_size = 1024;
    mebo_fclose(f);  // does nothing for a virtual-disk file
    cconfig.loaded = 1;
}

// ---- writing config.txt ----------------------------------------------------

// The file's text: the values read at start (the snapshot), but those a run
// changes for later runs as they are now.
static bool write_config(cfile *f) {
    const mebo_config &c0 = cconfig0;
    const mebo_config &live = cconfig;

    mebo_fprintf_1d(f, "// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n", 0);
    mebo_fprintf_1s(f, "// Configuration for %s\n// \n", mebo_state.application_title);
    mebo_fprintf_1d(f, "// config.txt is read on startup and saved on exit.\n", 0);
    mebo_fprintf_1d(f, "// To generate the default config.txt, delete this file.\n// \n", 0);
    mebo_fprintf_1d(f, "// - - - - - - - - - - - - - - - - - - - - - - - - - - - -\n", 0);
    mebo_fprintf_1d(f, "\n\n// :: Video Settings\n\n", 0);
    mebo_fprintf_4x(f, "window_size %d %d // window width, height\n", c0.window_width, c0.window_height, 0, 0);
    mebo_fprintf_4x(f, "screen_size %d %d // screen width, height (stretched to window) \n", c0.screen_width,
                    c0.screen_height, 0, 0);
    mebo_fprintf_1d(f, "show_fps %d // Draw frames per second in the corner\n", c0.show_fps);
    mebo_fprintf_1d(f, "windib %d // -1 automatic\n", c0.windib);
    mebo_fprintf_1d(f, "opengl_blit %d\n", c0.opengl_blit);
    mebo_fprintf_1d(f, "large_window %d\n", c0.large_window);
    mebo_fprintf_1d(f, "\n\n// :: Window Settings\n\n", 0);
    mebo_fprintf_1d(f, "windowed %d // 1 to start up in windowed mode\n", live.windowed);
    mebo_fprintf_4x(f,
                    "window_position %d %d // x and y position of window (-1, -1 to let the window manager "
                    "decide)\n",
                    live.window_x, live.window_y, 0, 0);
    mebo_fprintf_1d(f, "frameless %d // 1 to use a window with no frame\n", c0.frameless);
    mebo_fprintf_1d(f,
                    "fullscreen_method %d // 0 maximized window (linux)  1 borderless desktop-sized window  2 "
                    "fullscreen\n",
                    live.fullscreen_method);
    mebo_fprintf_1d(f, "\n\n// :: System Settings\n\n", 0);
    mebo_fprintf_1d(f,
                    "foreground_sleep_ms %d // number of milliseconds to sleep each frame. Try 10 to conserve "
                    "battery power\n\n",
                    c0.foreground_sleep_ms);
    mebo_fprintf_1d(f,
                    "background_sleep_ms %d // number of milliseconds to sleep each frame when running in the "
                    "background\n\n",
                    c0.background_sleep_ms);
    mebo_fprintf_1d(f, "sessions %d // number of times program has been run\n\n", live.sessions);
    mebo_fprintf_1d(f, "// (scancode) hold this key down and left-click to simulate right-click\n", 0);
    mebo_fprintf_1d(f, "rmb_key %d // 0 for none  226 for LALT\n\n", c0.rmb_key);
    mebo_fprintf_1d(f, "// Desktop for saving screenshots etc. Defaults to $HOME/Desktop\n", 0);
    mebo_fprintf_1s(f, "desktop_path %s\n\n", c0.desktop_path);
    mebo_fprintf_1d(f, "\n\n// :: Audio Settings (use \"volume\" for VEMO-X)\n\n", 0);
    mebo_fprintf_1d(f, "sound_volume %d // 0..256\n", live.sound_volume);
    mebo_fprintf_1d(f, "music_volume %d // 0..256\n", live.music_volume);
    mebo_fprintf_1d(f, "\n\n// :: usually 1024. Try 2048 if you get choppy sound\n\n", 0);
    mebo_fprintf_1d(f, "mix_buffer_size %d\n", live.mix_buffer_size);
    mebo_fprintf_1d(f, "\n\n// :: Web Service\n\n", 0);
    mebo_fprintf_1s(f, "web_host %s\n", c0.web_host);
    mebo_fprintf_1s(f, "cart_header_url %s\n", c0.cart_header_url);
    mebo_fprintf_1d(f, "\n\n// :: \n\n", 0);
    if (mebo_save_config_func) mebo_save_config_func(f);
    return true;
}

void mebo_config_save() {
    if (config_save_skipped || mebo_temporary_home) return;
    char path[MEBO_PATH_MAX];
    if (!mebo_prefix_with_appdata_path("config.txt", path)[0]) return;
    const std::vector<field_value> run = put_kept_values();
    // The window's mode is saved as it was left.
    cconfig.windowed = mebo_get_windowed() ? 1 : 0;
    // A write that fails (a full disk) keeps the old settings whole.
    // A home that cannot be written was said at start.
    // Synced off the caller's thread: the program's end must not wait for a
    // busy disk. The rename is whole either way.
    if (mebo_replace_file(path, write_config, nullptr, REPLACE_SYNC_LATER) != 0 && !mebo_state.home_unwritable) {
        // The old file is kept whole; the run's changes are lost, and said so.
        const char *reason = std::strerror(errno);
        std::fprintf(stderr, "could not save the settings in %s (%s)\n", path, reason);
        mebo_debug_error("could not save the settings in %s (%s)", path, reason);
    }
    put_values(run);
}
