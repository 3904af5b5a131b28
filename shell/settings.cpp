// The shell's section of config.txt and its command-line options.
#include "shell/settings.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "shell/app_state.h"
#include "shell/record.h"
#include "console/button.h"
#include "console/state.h"
#include "framework/cmdline.h"
#include "framework/config.h"
#include "framework/video.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/mem.h"

namespace {

// Reads the shell's settings from config.txt, writes them back, and carries out the shell's
// command-line options. vemox_load_config gets one line at a time and tries every key against it,
// so a line matching no key changes nothing. vemox_save_config writes those keys with comments for
// the reader. Command-line words go through read_arguments, which installs shell_options with the
// framework, applies the options it hands back, takes the first free word as the cart and reports
// the rest. process_arguments applies every option; tell_command_words only reports, and acts on
// -export alone.
constexpr int BUTTON_KEYS = 13;

// Reads " %d" after the key into the field; unchanged when no number follows.
bool read_number(const char *line, const char *key, int *field) {
    // The key matches as a prefix of the line, and " %d" skips any blanks after it. For example,
    // "gif_len 8" with key "gif_len" gives n = 7 and reads 8, returning true; a bare "gif_len"
    // makes sscanf fail, so the function returns false and the field keeps its value.
    size_t n = std::strlen(key);
    if (std::strncmp(line, key, n) != 0) return false;
    return std::sscanf(line + n, " %d", field) == 1;
}

void read_path(const char *line, const char *key, char *field) {
    size_t n = std::strlen(key);
    // The line needs at least one character after the key. That character is skipped as the
    // separator, whatever it is, so "root_path /home/x" yields "/home/x".
    if (std::strncmp(line, key, n) != 0 || std::strlen(line) < n + 1) return;
    char path[MEBO_PATH_MAX];
    mebo_fix_path_string(line + n + 1, path);
    // The fixed path is copied into the field, cut to VEMOX_PATH_SIZE bytes.
    std::snprintf(field, VEMOX_PATH_SIZE, "%s", path);
}

// Writes the text without its terminator, its length passed to mebo_fwrite as an int.
void write(cfile *f, const char *text) { mebo_fwrite(text, 1, static_cast<int>(std::strlen(text)), f); }

void write_number(cfile *f, const char *format, int value) {
    // The formatted text is cut to 63 characters, which is room for the short formats used below.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    write(f, text);
}

// The shell's options. The framework's pass reads the same words (its own
// options' values go into its settings), so neither takes the other's.
constexpr mebo_option_value FLAG = MEBO_OPTION_FLAG, TEXT = MEBO_OPTION_TEXT, NUMBER = MEBO_OPTION_NUMBER;
constexpr int ANY_LOW = MEBO_ANY_LOW, ANY_HIGH = MEBO_ANY_HIGH;
// Each entry with a field pointer has its number stored there by apply_option. Each entry with
// nullptr is handled by its name in apply_option instead, as "volume" is.
const mebo_option shell_options[] = {
    {"run", FLAG, ANY_LOW, ANY_HIGH, false, nullptr},
    {"x", FLAG, ANY_LOW, ANY_HIGH, false, nullptr},
    {"exec", FLAG, ANY_LOW, ANY_HIGH, false, nullptr},
    {"kiosk", FLAG, ANY_LOW, ANY_HIGH, false, nullptr},
    {"joystick", NUMBER, 0, 7, false, &pstate.button_settings.joystick_index},
    {"gif_len", NUMBER, 0, 120, false, &app.gif_len},
    {"gui_theme", NUMBER, 0, 3, false, &app.gui_theme},
    {"screenshot_scale", NUMBER, 1, SCREENSHOT_SCALE_MAX, false, &app.screenshot_scale},
    {"gif_scale", NUMBER, 1, GIF_SCALE_MAX, false, &app.gif_scale},
    {"gpio_base", NUMBER, ANY_LOW, ANY_HIGH, false, &app.gpio_base},
    {"glitch_test", NUMBER, ANY_LOW, ANY_HIGH, false, &pstate.button_settings.glitch_test},
    {"trovex_filter", NUMBER, 0, 1, false, &app.trovex_filter},
    {"accept_future", NUMBER, ANY_LOW, ANY_HIGH, false, &wcart.accept_future},
    {"tv_frame", NUMBER, ANY_LOW, ANY_HIGH, false, &pstate.tv_frame},
    {"displays_x", NUMBER, ANY_LOW, ANY_HIGH, false, &app.displays_x},
    {"displays_y", NUMBER, ANY_LOW, ANY_HIGH, false, &app.displays_y},
    {"gif_reset_mode", NUMBER, ANY_LOW, ANY_HIGH, false, &app.gif_reset_mode},
    {"volume", NUMBER, 0, 256, true, nullptr},
    {"param", TEXT, ANY_LOW, ANY_HIGH, false, nullptr},
    {"p", TEXT, ANY_LOW, ANY_HIGH, false, nullptr},
    {"root_path", TEXT, ANY_LOW, ANY_HIGH, false, nullptr},
    {"cdata_path", TEXT, ANY_LOW, ANY_HIGH, false, nullptr},
    {"export", TEXT, ANY_LOW, ANY_HIGH, false, nullptr},
    {"i", TEXT, ANY_LOW, ANY_HIGH, false, nullptr},
    {"o", TEXT, ANY_LOW, ANY_HIGH, false, nullptr},
};

// Every notice is prefixed with the application's title and goes to standard error.
void say(const std::string &line) { mebo_write_text(stderr, "%s: %s\n", mebo_state.application_title, line.c_str()); }

// Carries out one of the shell's options, with its value.
void apply_option(const mebo_option &o, const mebo_argument &a) {
    const char *name = o.name;
    // Any option with a field first gets the argument's number stored there. The name tests that
    // follow are separate ifs, so "x" and "exec" take the same path.
    if (o.field) mebo_config_set_for_run(o.field, a.number);
    if (!std::strcmp(name, "run")) app.run = 1;
    if (!std::strcmp(name, "x") || !std::strcmp(name, "exec")) {
        pstate.headless = 1;
        app.run = 1;
        cconfig.headless = 1;
    }
    if (!std::strcmp(name, "kiosk")) app.kiosk = app.kiosk_browser = 1;
    // The parameter text is copied into a 1024-byte limit.
    if (!std::strcmp(name, "param") || !std::strcmp(name, "p")) mebo_copy_text(pstate.pending_param, 1024, a.word);
    if (!std::strcmp(name, "root_path")) {
        char path[MEBO_PATH_MAX];
        // The path is fixed before it is stored, as a path read from config.txt is.
        mebo_config_set_text_for_run(pstate.root_path, sizeof pstate.root_path, mebo_fix_path_string(a.word, path));
    }
    if (!std::strcmp(name, "cdata_path")) {
        char path[MEBO_PATH_MAX];
        mebo_config_set_text_for_run(pstate.cdata_path, sizeof pstate.cdata_path,
                                     mebo_fix_path_string(a.word, path));
    }
    if (!std::strcmp(name, "export")) {
        mebo_copy_text(pstate.export_path, sizeof pstate.export_path, a.word);
        // Exporting runs headless, with no window.
        cconfig.headless = 1;
    }
    // The volume given is kept for later runs, as one set in the player is.
    if (!std::strcmp(name, "volume")) {
        app.volume = a.number;
        // A sound_volume of 0 is kept, so a muted player stays muted while the volume to return to
        // still changes.
        if (cconfig.sound_volume != 0) cconfig.sound_volume = app.volume;
    }
    // Only the first -i or -o opens a file. A failed fopen leaves the handle null, so a later word
    // can try again.
    if (!std::strcmp(name, "i") && !app.serial_in) app.serial_in = std::fopen(a.word, "rb");
    if (!std::strcmp(name, "o") && !app.serial_out) app.serial_out = std::fopen(a.word, "wb");
}

}  // namespace

// Lines are read independently, so the order of keys in the file does not matter.
void vemox_load_config(const char *line) {
    read_path(line, "root_path", pstate.root_path);
    read_path(line, "cdata_path", pstate.cdata_path);
    read_number(line, "joystick_index", &pstate.button_settings.joystick_index);
    // 11 is the length of "button_keys".
    if (!std::strncmp(line, "button_keys", 11)) {
        int keys[BUTTON_KEYS];
        const char *p = line + 11;
        int n = 0;
        for (; n < BUTTON_KEYS; n++) {
            int used = 0;
            // %n gives the characters consumed, which moves p past each number. Reading stops at
            // 13 numbers or at the first text that is not a number.
            if (std::sscanf(p, " %d%n", &keys[n], &used) != 1) break;
            p += used;
        }
        // Only the keys read are replaced. "button_keys 1 2 3" sets keys 0 to 2 and leaves keys 3
        // to 12 as they were.
        for (int i = 0; i < n; i++) pstate.button_settings.button_keys[i] = keys[i];
    }
    read_number(line, "live_notes", &app.live_notes);
    read_number(line, "cursor_snap", &app.cursor_snap);
    read_number(line, "gif_len", &app.gif_len);
    // The volume to return to after muting, as the volumes are read: within 0..256.
    if (read_number(line, "volume", &app.volume)) {
        // For example, 300 becomes 256 and -5 becomes 0.
        app.volume = std::clamp(app.volume, 0, 256);
        if (cconfig.sound_volume != 0) cconfig.sound_volume = app.volume;
    }
    read_number(line, "gui_theme", &app.gui_theme);
    read_number(line, "screenshot_scale", &app.screenshot_scale);
    read_number(line, "gif_scale", &app.gif_scale);
    read_number(line, "shift_glyphs", &app.shift_glyphs);
    read_number(line, "show_backup_messages", &app.show_backup_messages);
    read_number(line, "host_framerate_control", &pstate.host_framerate_control);
    int filter = 0;
    // The older key maps 2 to a filter of 1 and any other number to 0.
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
    // All 13 keys are written, each followed by a space, which is the count the reader of
    // button_keys takes at most.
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

void vemox_install_options() {
    // The framework gets the table and its entry count.
    mebo_set_application_options(shell_options, static_cast<int>(std::size(shell_options)));
}

// One pass over the words: the options carried out (only -export's when
// not `apply`), the cart taken, and each word left out said when `tell`.
static void read_arguments(int argc, char **argv, bool apply, bool tell) {
    // The options are installed on each pass, so either caller may come first.
    vemox_install_options();
    bool have_cart = false;
    for (const mebo_argument &a : mebo_read_command_line(argc, argv)) {
        // a.application is checked before its name is read; the name test works only for the
        // shell's own options.
        bool export_option = a.application && !std::strcmp(a.name, "export");
        if (a.use == MEBO_ARGUMENT_OPTION) {
            // Without apply, -export is the only option carried out.
            if (a.application && (apply || export_option)) apply_option(*a.application, a);
        } else if (a.use == MEBO_ARGUMENT_LEFT_OUT) {
            // The player does not export: start-up says so once and ends.
            if (export_option) {
                // A left-out -export is noted for start-up and still sets the run to headless.
                app.export_asked = 1;
                cconfig.headless = 1;
            } else if (tell) {
                say(mebo_left_out_text(a));
            }
        } else if (!have_cart) {
            mebo_copy_text(app.cart_path, sizeof app.cart_path, a.word);
            // A path that does not fit the buffer is flagged, since the copy cannot hold all of
            // it.
            app.cart_path_too_long = std::strlen(a.word) >= sizeof app.cart_path;
            have_cart = true;
        } else if (tell) {
            // Only the first free word names the cart; each later one is reported along with the
            // cart kept.
            say(std::string("one cart a run: ") + a.word + " is left out (the cart is " + app.cart_path + ")");
        }
    }
}

// Every option is carried out.
void process_arguments(int argc, char **argv, bool tell) { read_arguments(argc, argv, true, tell); }

// Options other than -export are read without being carried out; what was left out is still
// reported.
void tell_command_words(int argc, char **argv) { read_arguments(argc, argv, false, true); }
