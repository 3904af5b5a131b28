// The shell's section of config.txt and its command-line options.
#include "shell/settings.h"

#include <cstdio>
#include <cstring>

#include "shell/app_state.h"
#include "console/button.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/video.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/mem.h"

namespace {

constexpr int BUTTON_KEYS = 13;

// Reads " %d" after the key into the field; unchanged when no number follows.
bool read_number(const char *line, const char *key, int *field) {
    size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) return false;
    return std::sscanf(line + n, " %d", field) == 1;
}

void read_path(const char *line, const char *key, char *field) {
    size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0 || std::strlen(line) < n + 1) return;
    char path[MEBO_PATH_MAX];
    mebo_fix_path_string(line + n + 1, path);
    std::snprintf(field, VEMOX_PATH_SIZE, "%s", path);
}

void write(cfile *f, const char *text) { mebo_fwrite(text, 1, static_cast<int>(std::strlen(text)), f); }

void write_number(cfile *f, const char *format, int value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    write(f, text);
}

// The shell's options that take a value: a number (into the field) or a word.
struct value_option {
    const char *name;
    mebo_option_value value;
    int *field;
};

const value_option value_options[] = {
    {"joystick", MEBO_OPTION_NUMBER, &pstate.button_settings.joystick_index},
    {"gif_len", MEBO_OPTION_NUMBER, &app.gif_len},
    {"gui_theme", MEBO_OPTION_NUMBER, &app.gui_theme},
    {"screenshot_scale", MEBO_OPTION_NUMBER, &app.screenshot_scale},
    {"gif_scale", MEBO_OPTION_NUMBER, &app.gif_scale},
    {"gpio_base", MEBO_OPTION_NUMBER, &app.gpio_base},
    {"glitch_test", MEBO_OPTION_NUMBER, &pstate.button_settings.glitch_test},
    {"trovex_filter", MEBO_OPTION_NUMBER, &app.trovex_filter},
    {"accept_future", MEBO_OPTION_NUMBER, &wcart.accept_future},
    {"tv_frame", MEBO_OPTION_NUMBER, &pstate.tv_frame},
    {"displays_x", MEBO_OPTION_NUMBER, &app.displays_x},
    {"displays_y", MEBO_OPTION_NUMBER, &app.displays_y},
    {"gif_reset_mode", MEBO_OPTION_NUMBER, &app.gif_reset_mode},
    {"volume", MEBO_OPTION_VOLUME, &app.volume},
    {"param", MEBO_OPTION_TEXT, nullptr},
    {"p", MEBO_OPTION_TEXT, nullptr},
    {"root_path", MEBO_OPTION_TEXT, nullptr},
    {"cdata_path", MEBO_OPTION_TEXT, nullptr},
    {"export", MEBO_OPTION_TEXT, nullptr},
    {"i", MEBO_OPTION_TEXT, nullptr},
    {"o", MEBO_OPTION_TEXT, nullptr},
};

const value_option *find_value_option(const char *name) {
    for (const value_option &o : value_options)
        if (!std::strcmp(name, o.name)) return &o;
    return nullptr;
}

// What an option takes, the shell's or else the framework's.
mebo_option_value option_value_of(const char *name) {
    const value_option *o = find_value_option(name);
    return o ? o->value : mebo_option_value_of(name);
}

// Carries out an option that takes a value, with its word and the number
// the word is when the option wants one.
void apply_option(const char *option, const char *value, int number) {
    const value_option *o = find_value_option(option);
    if (o && o->value == MEBO_OPTION_NUMBER) mebo_config_set_for_run(o->field, number);
    if (!std::strcmp(option, "param") || !std::strcmp(option, "p"))
        mebo_copy_text(pstate.pending_param, 1024, value);
    if (!std::strcmp(option, "root_path")) {
        char path[MEBO_PATH_MAX];
        mebo_config_set_text_for_run(pstate.root_path, sizeof pstate.root_path, mebo_fix_path_string(value, path));
    }
    if (!std::strcmp(option, "cdata_path")) {
        char path[MEBO_PATH_MAX];
        mebo_config_set_text_for_run(pstate.cdata_path, sizeof pstate.cdata_path, mebo_fix_path_string(value, path));
    }
    if (!std::strcmp(option, "export")) {
        mebo_copy_text(pstate.export_path, sizeof pstate.export_path, value);
        cconfig.headless = 1;
    }
    // The volume given is kept for later runs, as one set in the player is.
    if (!std::strcmp(option, "volume")) {
        app.volume = number > 256 ? 256 : number;
        if (cconfig.sound_volume != 0) cconfig.sound_volume = app.volume;
    }
    if (!std::strcmp(option, "i") && !app.serial_in) app.serial_in = std::fopen(value, "rb");
    if (!std::strcmp(option, "o") && !app.serial_out) app.serial_out = std::fopen(value, "wb");
}

// The word after an option that takes a value: false when the option wants
// a number and the word is none, so that the word is not used up. A word
// refused says so on standard error; the option stays as it was.
bool take_word(const char *option, const char *word) {
    mebo_option_value wanted = option_value_of(option);
    int number = 0;
    if (wanted == MEBO_OPTION_NUMBER || wanted == MEBO_OPTION_VOLUME) {
        mebo_word_verdict verdict = mebo_read_option_number(word, wanted, &number);
        if (verdict != MEBO_WORD_TAKEN) {
            std::fprintf(stderr, "%s: -%s wants %s, not \"%s\": the option is left out\n",
                         mebo_state.application_title, option,
                         wanted == MEBO_OPTION_VOLUME ? "a volume from 0 to 256" : "a whole number", word);
            return verdict == MEBO_WORD_OUT_OF_RANGE;
        }
    }
    apply_option(option, word, number);
    return true;
}

// A word that a number option did not take is the cart when it looks like
// one (a file that is there, or a cart's extension), rather than a slip
// such as "-sound_volume abc".
bool names_a_cart(const char *word) {
    return mebo_file_exists(word) || std::strstr(word, ".vx") || std::strstr(word, ".png") ||
           std::strstr(word, ".lua");
}

// Options without a value act at once; 0 when the option is not one.
bool flag_option(const char *option) {
    if (!std::strcmp(option, "run")) {
        app.run = 1;
    } else if (!std::strcmp(option, "x") || !std::strcmp(option, "exec")) {
        pstate.headless = 1;
        app.run = 1;
        cconfig.headless = 1;
    } else if (!std::strcmp(option, "kiosk")) {
        app.kiosk = app.kiosk_browser = 1;
    } else if (!std::strcmp(option, "headless") || !std::strcmp(option, "framebuffer")) {
        // the framework's flags: they take no value here either
    } else {
        return false;
    }
    return true;
}

}  // namespace

void vemox_load_config(const char *line) {
    read_path(line, "root_path", pstate.root_path);
    read_path(line, "cdata_path", pstate.cdata_path);
    read_number(line, "joystick_index", &pstate.button_settings.joystick_index);
    if (!std::strncmp(line, "button_keys", 11)) {
        int keys[BUTTON_KEYS];
        const char *p = line + 11;
        int n = 0;
        for (; n < BUTTON_KEYS; n++) {
            int used = 0;
            if (std::sscanf(p, " %d%n", &keys[n], &used) != 1) break;
            p += used;
        }
        for (int i = 0; i < n; i++) pstate.button_settings.button_keys[i] = keys[i];
    }
    read_number(line, "live_notes", &app.live_notes);
    read_number(line, "cursor_snap", &app.cursor_snap);
    read_number(line, "gif_len", &app.gif_len);
    if (read_number(line, "volume", &app.volume) && cconfig.sound_volume != 0) cconfig.sound_volume = app.volume;
    read_number(line, "gui_theme", &app.gui_theme);
    read_number(line, "screenshot_scale", &app.screenshot_scale);
    read_number(line, "gif_scale", &app.gif_scale);
    read_number(line, "shift_glyphs", &app.shift_glyphs);
    read_number(line, "show_backup_messages", &app.show_backup_messages);
    read_number(line, "host_framerate_control", &pstate.host_framerate_control);
    int filter = 0;
    if (read_number(line, "content_filter", &filter)) app.trovex_filter = filter == 2 ? 1 : 0;
    read_number(line, "trovex_filter", &app.trovex_filter);
    read_number(line, "tab_width", &app.tab_width);
    read_number(line, "draw_tabs", &app.draw_tabs);
    read_number(line, "record_activity_log", &app.record_activity_log);
    read_number(line, "allow_function_keys", &app.allow_function_keys);
    read_number(line, "check_for_cart_updates", &app.check_for_cart_updates);
    read_number(line, "enable_gpio", &app.enable_gpio);
}

void vemox_save_config(cfile *f) {
    write(f, "version 0.2.1b\n\n");
    write(f, "// audio volume: 0..256 \n");
    write_number(f, "volume %d\n\n", app.volume);
    write(f, "\n// Location of vemo-x's root folder\n");
    write(f, "root_path ");
    write(f, pstate.root_path);
    write(f, "\n\n");
    write(f, "\n// Location of cartridge save data\n");
    write(f, "cdata_path ");
    write(f, pstate.cdata_path);
    write(f, "\n\n");
    write(f, "\n// Specify which player index joystick control begins at (0..7)\n");
    write_number(f, "joystick_index %d\n\n", pstate.button_settings.joystick_index);
    write(f, "\n// Custom keyboard scancodes for buttons. player0 0..6, player1 0..5\n");
    write(f, "button_keys ");
    for (int i = 0; i < BUTTON_KEYS; i++) write_number(f, "%d ", pstate.button_settings.button_keys[i]);
    write(f, "\n\n");
    write(f, "// Play notes as they are plotted in frequency mode\n");
    write_number(f, "live_notes %d\n\n", app.live_notes);
    write(f, "// iff 1: when using keyboard cursor, snap to closest pixel / map cel\n");
    write_number(f, "cursor_snap %d\n\n", app.cursor_snap);
    write(f,
          "// 0 default  1 dark blue background in code editor  2 black background in code editor   3 gray "
          "background in code editor   \n");
    write_number(f, "gui_theme %d\n\n", app.gui_theme);
    write(f, "// scale of screenshots and gifs // 2 means 256x256\n");
    write_number(f, "screenshot_scale %d\n", app.screenshot_scale);
    write_number(f, "gif_scale %d\n\n", app.gif_scale);
    write(f, "// maximum gif length in seconds (0..120; 0 means no gif recording)\n");
    write_number(f, "gif_len %d\n\n", app.gif_len);
    write(f,
          "// when 1, reset the recording when pressing ctrl-9 (useful for creating a non-overlapping "
          "sequence)\n");
    write_number(f, "gif_reset_mode %d\n\n", app.gif_reset_mode);
    write(f,
          "// 0 for off. 1 to allow control of a cart's framerate due to host machine's cpu capacity "
          "(recommended)\n");
    write_number(f, "host_framerate_control %d\n\n", pstate.host_framerate_control);
    write(f, "// filter trovex cartridges\n");
    write(f, "// 0 off   1 on (exclude cartridge tagged as 'mature' by community)\n");
    write_number(f, "trovex_filter %d\n\n", app.trovex_filter);
    write(f, "// tab display width (1 ~ 4 spaces)\n");
    write_number(f, "tab_width %d\n\n", app.tab_width);
    write(f, "// 0 off 1 on: draw tab characters as small vertical lines\n");
    write_number(f, "draw_tabs %d\n\n", app.draw_tabs);
    write(f,
          "// 0 off 1 on: record the current cartridge and editor view every 3 seconds (see "
          "[appdata]/activity.log.txt)\n");
    write_number(f, "record_activity_log %d\n\n", app.record_activity_log);
    write(f, "// 0 off 1 on: allow F6..F9 (alternative: ctrl 6..9)\n");
    write_number(f, "allow_function_keys %d\n\n", app.allow_function_keys);
    write(f,
          "// 0 off 1 on: automatically check for a newer version of a BBS cart each time it is run.\n");
    write_number(f, "check_for_cart_updates %d\n\n", app.check_for_cart_updates);
    write(f, "// 0 off 1 on: allow access to hardware GPIO at 0x5f80..0x5fff (might need to sudo vemox)\n");
    write_number(f, "enable_gpio %d\n\n", app.enable_gpio);
    write_number(f, "shift_glyphs %d\n\n", app.shift_glyphs);
    write_number(f, "show_backup_messages %d\n\n", app.show_backup_messages);
}

void process_arguments(int argc, char **argv) {
    if (argc < 2) return;
    const char *pending = nullptr;  // an option waiting for its value
    bool have_cart = false;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        // An export's file name may begin with '-'.
        if (pending && !std::strcmp(pending, "export")) {
            take_word(pending, a);
            pending = nullptr;
            continue;
        }
        if (a[0] == '&' || a[0] == '|' || a[0] == '>') break;
        mebo_option_value wanted = pending ? option_value_of(pending) : MEBO_OPTION_UNKNOWN;
        bool number_wanted = wanted == MEBO_OPTION_NUMBER || wanted == MEBO_OPTION_VOLUME;
        if (a[0] == '-' && !(number_wanted && mebo_negative_number(a))) {
            const char *option = a + 1;
            bool flag = flag_option(option) || option_value_of(option) == MEBO_OPTION_FLAG;
            pending = flag ? nullptr : option;  // known or not, the next plain argument is its value
            continue;
        }
        if (pending) {
            const char *option = pending;
            pending = nullptr;
            if (take_word(option, a) || !names_a_cart(a)) continue;
        }
        // The first word that is no option's value names the cart.
        if (!have_cart) {
            mebo_copy_text(app.cart_path, sizeof app.cart_path, a);
            app.cart_path_too_long = std::strlen(a) >= sizeof app.cart_path;
            have_cart = true;
        }
    }
}
