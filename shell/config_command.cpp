/*
 * Shows or changes one application setting from the prompt's config argument. run_config matches
 * the argument's start against "theme", then "trovex_filter", then the numeric table, and hands
 * the text after the name to theme, trovex_filter or number. Each handler either stores the new
 * value in app, calls mebo_config_changed with that field's address and prints a confirmation, or
 * prints the setting's usage. An argument that matches no name prints the list of settings.
 */
#include "shell/config_command.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "console/print.h"
#include "console/state.h"
#include "framework/config.h"
#include "shell/app_state.h"
#include "shell/record.h"

namespace {

// True when text begins with prefix; an empty prefix matches any text.
bool starts_with(const char *text, const char *prefix) { return !std::strncmp(text, prefix, std::strlen(prefix)); }

int read_number(const char *text) {
    int n = 0;
    // Text that is not a number reads as 0, which number then clamps to the low end: "config
    // volume abc" sets volume 8.
    if (std::sscanf(text, "%d", &n) != 1) n = 0;
    return n;
}

void print_lines(const char *const *lines, const int *colours, int n) {
    for (int i = 0; i < n; i++) vemo_print_col(lines[i], colours[i]);
}

void theme(const char *value) {
    struct choice {
        const char *name;
        int code;
    };
    static const choice choices[] = {{"blue", 1}, {"auto", 0}, {"classic", 3}};
    // Matching is by prefix, in table order, and the set flag is ignored: "config theme" leaves an
    // empty value, which matches no name and prints the usage, while "config themeblue" sets blue.
    for (const choice &c : choices)
        if (starts_with(value, c.name)) {
            app.gui_theme = c.code;
            mebo_config_changed(&app.gui_theme);
            vemo_print_col((std::string("set theme to ") + c.name).c_str(), 14);
            return;
        }
    static const char *const lines[] = {"config theme [value]", "", "available themes:", "auto", "blue", "classic", ""};
    static const int colours[] = {14, 6, 12, 6, 6, 6, 6};
    print_lines(lines, colours, 7);
}

void trovex_filter(const char *value) {
    // Only the first character is tested for the digit forms, so "10" turns the filter on and an
    // empty value falls through to the usage.
    if (starts_with(value, "on") || value[0] == '1') {
        app.trovex_filter = 1;
        mebo_config_changed(&app.trovex_filter);
        vemo_print_col("filter on", 14);
    } else if (starts_with(value, "off") || value[0] == '0') {
        app.trovex_filter = 0;
        mebo_config_changed(&app.trovex_filter);
        vemo_print_col("filter off", 14);
    } else {
        static const char *const lines[] = {"config filter [on | off]", "", "when on, cartridges tagged as",
                                            "mature will not be downloaded.", ""};
        static const int colours[] = {14, 6, 6, 6, 6};
        print_lines(lines, colours, 5);
        vemo_print_col(app.trovex_filter ? "filter is currently: on" : "filter is currently: off", 12);
        vemo_print("");
    }
}

// A numeric setting: set with a value, else its usage and current value.
struct number_setting {
    const char *name;
    int *field;
    int lo, hi;
    const char *usage;
};

void number(const number_setting &s, bool set, const char *value) {
    char line[64];
    if (set) {
        *s.field = std::clamp(read_number(value), s.lo, s.hi);
        mebo_config_changed(s.field);
        std::snprintf(line, sizeof line, "set %s: %d", s.name, *s.field);
        vemo_print_col(line, 14);
        // The sound volume follows only while it is non-zero, so a sound volume of 0 stays 0.
        if (s.field == &app.volume && cconfig.sound_volume != 0) cconfig.sound_volume = app.volume;
        if (s.field == &app.gif_len) reset_video();
        return;
    }
    vemo_print_col(s.usage, 14);
    if (s.field == &app.volume) vemo_print_col("val: 8 quiet .. 256 loud", 12);
    if (s.field == &app.gif_reset_mode) {
        vemo_print_col(" 0: don't reset after recording", 12);
        vemo_print_col(" 1: reset after each recording", 12);
        vemo_print("");
    }
    // The show path ends with the stored value, after any extra lines for volume and
    // gif_reset_mode.
    std::snprintf(line, sizeof line, "current %s: %d", s.name, *s.field);
    vemo_print(line);
}

}  // namespace

void run_config(const char *argument) {
    pstate.draw_state.pen = 6;
    if (!argument) argument = "";
    const number_setting numbers[] = {
        {"volume", &app.volume, 8, 256, "config volume [val]"},
        {"gif_len", &app.gif_len, 1, 120, "config gif_len [seconds]"},
        {"gif_reset_mode", &app.gif_reset_mode, 0, 1, "config gif_reset_mode [mode]"},
        {"gif_scale", &app.gif_scale, 1, 8, "config gif_scale [size]"},
        {"screenshot_scale", &app.screenshot_scale, 1, 8, "config screenshot_scale [size]"},
        {"tab_width", &app.tab_width, 1, 8, "config tab_width [width]"},
    };
    // Each name is tried with a space (set) and then bare (show), in the
    // order the settings are listed.
    auto matches = [argument](const char *name, bool *set, const char **value) {
        // The spaced form is tried first, so "volume 20" sets 20. A bare match shows the usage
        // even with text after the name: "volumex" shows volume.
        std::string spaced = std::string(name) + " ";
        size_t n = std::strlen(name);
        if (starts_with(argument, spaced.c_str())) {
            *set = true;
            *value = argument + n + 1;
            return true;
        }
        if (starts_with(argument, name)) {
            *set = false;
            *value = argument + n;
            return true;
        }
        return false;
    };
    bool set = false;
    const char *value = "";
    // theme and trovex_filter are tried before the numeric table, and the first name that matches
    // wins.
    if (matches("theme", &set, &value)) return theme(value);
    if (matches("trovex_filter", &set, &value)) return trovex_filter(value);
    for (const number_setting &s : numbers)
        if (matches(s.name, &set, &value)) return number(s, set, value);

    // No name matched: the general usage and every setting name are printed in pen 14.
    vemo_print_col("config [setting]", 14);
    vemo_print("");
    vemo_print_col("available settings:", 12);
    pstate.draw_state.pen = 14;
    for (const char *name :
         {"volume", "theme", "gif_len", "gif_reset_mode", "gif_scale", "screenshot_scale", "trovex_filter", "tab_width"})
        vemo_print(name);
    vemo_print("");
}
