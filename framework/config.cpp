#include "framework/config.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/p_common.h"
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
    if (config_save_skipped) return;
    char path[MEBO_PATH_MAX];
    if (!mebo_prefix_with_appdata_path("config.txt", path)[0]) return;
    const std::vector<field_value> run = put_kept_values();
    // The window's mode is saved as it was left.
    cconfig.windowed = mebo_get_windowed() ? 1 : 0;
    // A write that fails (a full disk) keeps the old settings whole.
    mebo_replace_file(path, write_config);
    put_values(run);
}

// ---- the command line ------------------------------------------------------

// OPT_VOLUME (the sound and music volumes) is kept for later runs, as a
// volume set in the program is; every other option holds for one run.
enum option_kind { OPT_INT, OPT_VOLUME, OPT_TEXT, OPT_DRAW_RECT, OPT_FLAG };

struct option {
    const char *name;
    option_kind kind;
    int *field;
    char *text;  // OPT_TEXT: a field of MEBO_PATH_MAX bytes
    int low, high;  // clamp range when low < high
};

static const option options[] = {
    {"width", OPT_INT, &cconfig.window_width, nullptr, 0, 0},
    {"height", OPT_INT, &cconfig.window_height, nullptr, 0, 0},
    {"show_fps", OPT_INT, &cconfig.show_fps, nullptr, 0, 0},
    {"windowed", OPT_INT, &cconfig.windowed, nullptr, 0, 0},
    {"window_x", OPT_INT, &cconfig.window_x, nullptr, 0, 0},
    {"window_y", OPT_INT, &cconfig.window_y, nullptr, 0, 0},
    {"frameless", OPT_INT, &cconfig.frameless, nullptr, 0, 0},
    {"fullscreen_method", OPT_INT, &cconfig.fullscreen_method, nullptr, 0, 0},
    {"foreground_sleep_ms", OPT_INT, &cconfig.foreground_sleep_ms, nullptr, 0, 0},
    {"sound_volume", OPT_VOLUME, &cconfig.sound_volume, nullptr, 0, 0},
    {"sound", OPT_VOLUME, &cconfig.sound_volume, nullptr, 0, 0},
    {"music_volume", OPT_VOLUME, &cconfig.music_volume, nullptr, 0, 0},
    {"music", OPT_VOLUME, &cconfig.music_volume, nullptr, 0, 0},
    {"mix_buffer_size", OPT_INT, &cconfig.mix_buffer_size, nullptr, 0, 0},
    {"software_blit", OPT_INT, &cconfig.software_blit, nullptr, 0, 0},
    {"software_blitter", OPT_INT, &cconfig.software_blit, nullptr, 0, 0},
    {"home", OPT_TEXT, nullptr, cconfig.home, 0, 0},
    {"desktop", OPT_TEXT, nullptr, cconfig.desktop_path, 0, 0},
    {"pixel_perfect", OPT_INT, &cconfig.pixel_perfect, nullptr, 0, 0},
    {"draw_rect", OPT_DRAW_RECT, nullptr, nullptr, 0, 0},
    {"timeout", OPT_INT, &cconfig.timeout, nullptr, 1, 240},
    {"headless", OPT_FLAG, &cconfig.headless, nullptr, 0, 0},
    {"framebuffer", OPT_FLAG, &cconfig.framebuffer, nullptr, 0, 0},
    {"x", OPT_FLAG, &cconfig.headless, nullptr, 0, 0},
    {"exec", OPT_FLAG, &cconfig.headless, nullptr, 0, 0},
    {"background_sleep_ms", OPT_INT, &cconfig.background_sleep_ms, nullptr, 0, 0},
    {"emulate_textinput", OPT_INT, &cconfig.emulate_textinput, nullptr, 0, 0},
    {"deferred_dealloc", OPT_INT, &cconfig.deferred_dealloc, nullptr, 0, 0},
    {"ext_display", OPT_INT, &cconfig.ext_display, nullptr, 0, 0},
    {"preblit_scale", OPT_INT, &cconfig.preblit_scale, nullptr, 0, 8},
    {"display", OPT_INT, &cconfig.display, nullptr, 0, 0},
    {"log_system_info", OPT_INT, &cconfig.log_system_info, nullptr, 0, 0},
};

// The option an argument names after its '-': the last whose name begins it.
static const option *find_option(const char *name) {
    const option *found = nullptr;
    for (const option &o : options)
        if (std::strncmp(name, o.name, std::strlen(o.name)) == 0) found = &o;
    return found;
}

mebo_option_value mebo_option_value_of(const char *name) {
    const option *o = find_option(name);
    if (!o) return MEBO_OPTION_UNKNOWN;
    switch (o->kind) {
    case OPT_INT: return MEBO_OPTION_NUMBER;
    case OPT_VOLUME: return MEBO_OPTION_VOLUME;
    case OPT_FLAG: return MEBO_OPTION_FLAG;
    case OPT_TEXT:
    case OPT_DRAW_RECT: break;
    }
    return MEBO_OPTION_TEXT;
}

mebo_word_verdict mebo_read_option_number(const char *word, mebo_option_value kind, int *value) {
    const char *digits = word[0] == '-' ? word + 1 : word;
    if (!digits[0] || std::strspn(digits, "0123456789") != std::strlen(digits)) return MEBO_WORD_NOT_A_NUMBER;
    errno = 0;
    long number = std::strtol(word, nullptr, 10);
    if (errno == ERANGE || number < INT_MIN || number > INT_MAX) return MEBO_WORD_OUT_OF_RANGE;
    // A negative volume is a slip, not a wish to mute every later run.
    if (kind == MEBO_OPTION_VOLUME && number < 0) return MEBO_WORD_OUT_OF_RANGE;
    *value = (int)number;
    return MEBO_WORD_TAKEN;
}

bool mebo_negative_number(const char *word) { return word[0] == '-' && word[1] >= '0' && word[1] <= '9'; }

// Carries out the option with the word after it; a word that is not its
// value (a file name after a number option) changes nothing.
static void take_value(const option &o, const char *word) {
    int number = 0;
    switch (o.kind) {
    case OPT_INT:
        if (mebo_read_option_number(word, MEBO_OPTION_NUMBER, &number) != MEBO_WORD_TAKEN) break;
        if (o.low < o.high) number = number < o.low ? o.low : number > o.high ? o.high : number;
        mebo_config_set_for_run(o.field, number);
        break;
    case OPT_VOLUME:
        if (mebo_read_option_number(word, MEBO_OPTION_VOLUME, &number) == MEBO_WORD_TAKEN) *o.field = number;
        break;
    case OPT_TEXT:
        // A folder that does not fit is refused rather than cut to another folder.
        if (std::strlen(word) < (size_t)MEBO_PATH_MAX) mebo_config_set_text_for_run(o.text, MEBO_PATH_MAX, word);
        break;
    case OPT_DRAW_RECT: {
        int r[4] = {0, 0, 4096, 4096};
        std::sscanf(word, "%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3]);
        int *fields[4] = {&cconfig.draw_rect_x, &cconfig.draw_rect_y, &cconfig.draw_rect_w, &cconfig.draw_rect_h};
        for (int i = 0; i < 4; i++) mebo_config_set_for_run(fields[i], r[i]);
        break;
    }
    case OPT_FLAG:
        break;
    }
}

void mebo_process_arguments(int argc, char **argv) {
    if (argc < 2 || !argv) return;
    const option *selected = nullptr;
    for (int i = 1; i < argc; i++) {
        const char *arg = argv[i];
        if (!arg) break;
        if (arg[0] == '&' || arg[0] == '|' || arg[0] == '>') break;
        bool number_wanted = selected && (selected->kind == OPT_INT || selected->kind == OPT_VOLUME);
        if (arg[0] == '-' && !(number_wanted && mebo_negative_number(arg))) {
            selected = find_option(arg + 1);
            if (selected && selected->kind == OPT_FLAG) {
                mebo_config_set_for_run(selected->field, 1);
                selected = nullptr;
            }
            continue;
        }
        if (selected) take_value(*selected, arg);
        selected = nullptr;
    }
}
