// The command line: one reading of its words for both passes, and the framework's options.
#include "framework/cmdline.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <strings.h>

#include "framework/config.h"
#include "framework/mem.h"

// ---- words -----------------------------------------------------------------

bool mebo_names_a_cart(const char *word) {
    static const char *const endings[] = {".vx", ".png", ".lua", ".bin"};  // .vx.png ends in .png
    size_t length = std::strlen(word);
    for (const char *ending : endings) {
        size_t n = std::strlen(ending);
        // The word must be longer than the ending, so ".png" by itself is not a cart's name. The
        // comparison ignores case.
        if (length > n && strcasecmp(word + length - n, ending) == 0) return true;
    }
    // Failing an ending, any existing regular file counts as a cart, whatever its name. A
    // directory does not.
    struct stat st;
    return stat(word, &st) == 0 && S_ISREG(st.st_mode);
}

mebo_word_kind mebo_classify_word(const char *word, int *number) {
    // Shell operators such as '&', '|' and '>' end the command line.
    if (word[0] == '&' || word[0] == '|' || word[0] == '>') return MEBO_WORD_END;
    const char *digits = word[0] == '-' ? word + 1 : word;
    // Only an optional '-' followed by digits is a number. A lone "-" has no digits and is read as
    // an option with an empty name. strtoll reads the whole word, so "-12" gives -12.
    if (digits[0] && std::strspn(digits, "0123456789") == std::strlen(digits)) {
        errno = 0;
        long long value = std::strtoll(word, nullptr, 10);
        // For example, "3000000000" fits a long long but not an int, so it is huge. Values beyond
        // a long long set ERANGE.
        if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return MEBO_WORD_HUGE_NUMBER;
        if (number) *number = (int)value;
        return MEBO_WORD_NUMBER;
    }
    if (word[0] == '-') return MEBO_WORD_OPTION;
    return mebo_names_a_cart(word) ? MEBO_WORD_CART : MEBO_WORD_OTHER;
}

// ---- the framework's options -----------------------------------------------

namespace {

// What the framework's pass does with an option's value besides the field:
// FOR_RUN holds for one run; KEPT (the volumes) is kept for later runs, as a
// volume set in the program is.
enum framework_action { FOR_RUN, KEPT, FOLDER, DRAW_RECT };

// A framework option pairs the shared option description with what the framework's pass does with
// its value.
struct framework_option {
    mebo_option option;
    framework_action action;
    char *text;  // FOLDER: a field of MEBO_PATH_MAX bytes
};

// Because ANY_LOW is greater than ANY_HIGH, an option given these bounds takes any number.
constexpr int ANY_LOW = MEBO_ANY_LOW, ANY_HIGH = MEBO_ANY_HIGH;
constexpr mebo_option_value FLAG = MEBO_OPTION_FLAG, TEXT = MEBO_OPTION_TEXT, NUMBER = MEBO_OPTION_NUMBER;

// The order matters, because a name matches every entry it begins with and the last match wins.
// "software_blitter" matches both blitter entries and takes the second. Any word beginning with
// 'x' takes "x". "timeout" and "preblit_scale" clamp to their ranges.
const framework_option framework_options[] = {
    {{"width", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.window_width}, FOR_RUN, nullptr},
    {{"height", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.window_height}, FOR_RUN, nullptr},
    {{"show_fps", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.show_fps}, FOR_RUN, nullptr},
    {{"windowed", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.windowed}, FOR_RUN, nullptr},
    {{"window_x", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.window_x}, FOR_RUN, nullptr},
    {{"window_y", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.window_y}, FOR_RUN, nullptr},
    {{"frameless", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.frameless}, FOR_RUN, nullptr},
    {{"fullscreen_method", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.fullscreen_method}, FOR_RUN, nullptr},
    {{"foreground_sleep_ms", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.foreground_sleep_ms}, FOR_RUN, nullptr},
    // The setting keeps the volume given; the mixer takes it within 0..256.
    {{"sound_volume", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.sound_volume}, KEPT, nullptr},
    {{"sound", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.sound_volume}, KEPT, nullptr},
    {{"music_volume", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.music_volume}, KEPT, nullptr},
    {{"music", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.music_volume}, KEPT, nullptr},
    {{"mix_buffer_size", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.mix_buffer_size}, FOR_RUN, nullptr},
    {{"software_blit", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.software_blit}, FOR_RUN, nullptr},
    {{"software_blitter", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.software_blit}, FOR_RUN, nullptr},
    {{"home", TEXT, ANY_LOW, ANY_HIGH, false, nullptr}, FOLDER, cconfig.home},
    {{"desktop", TEXT, ANY_LOW, ANY_HIGH, false, nullptr}, FOLDER, cconfig.desktop_path},
    {{"pixel_perfect", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.pixel_perfect}, FOR_RUN, nullptr},
    {{"draw_rect", TEXT, ANY_LOW, ANY_HIGH, false, nullptr}, DRAW_RECT, nullptr},
    {{"timeout", NUMBER, 1, 240, true, &cconfig.timeout}, FOR_RUN, nullptr},
    {{"headless", FLAG, ANY_LOW, ANY_HIGH, false, &cconfig.headless}, FOR_RUN, nullptr},
    {{"framebuffer", FLAG, ANY_LOW, ANY_HIGH, false, &cconfig.framebuffer}, FOR_RUN, nullptr},
    {{"x", FLAG, ANY_LOW, ANY_HIGH, false, &cconfig.headless}, FOR_RUN, nullptr},
    {{"exec", FLAG, ANY_LOW, ANY_HIGH, false, &cconfig.headless}, FOR_RUN, nullptr},
    {{"background_sleep_ms", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.background_sleep_ms}, FOR_RUN, nullptr},
    {{"emulate_textinput", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.emulate_textinput}, FOR_RUN, nullptr},
    {{"deferred_dealloc", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.deferred_dealloc}, FOR_RUN, nullptr},
    {{"ext_display", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.ext_display}, FOR_RUN, nullptr},
    {{"preblit_scale", NUMBER, 0, 8, true, &cconfig.preblit_scale}, FOR_RUN, nullptr},
    {{"display", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.display}, FOR_RUN, nullptr},
    {{"log_system_info", NUMBER, ANY_LOW, ANY_HIGH, false, &cconfig.log_system_info}, FOR_RUN, nullptr},
};

const mebo_option *application_options = nullptr;
int application_option_count = 0;

const framework_option *find_framework_option(const char *name) {
    const framework_option *found = nullptr;
    for (const framework_option &o : framework_options)
        if (std::strncmp(name, o.option.name, std::strlen(o.option.name)) == 0) found = &o;
    return found;
}

const mebo_option *find_application_option(const char *name) {
    for (int i = 0; i < application_option_count; i++)
        if (std::strcmp(name, application_options[i].name) == 0) return &application_options[i];
    return nullptr;
}

bool any_number(const mebo_option &o) { return o.low > o.high; }

}  // namespace

// Only the pointer is kept, so the array must outlive every later reading of the command line.
void mebo_set_application_options(const mebo_option *options, int count) {
    application_options = options;
    application_option_count = count;
}

// ---- reading the command line ----------------------------------------------

namespace {

// When both tables know an option, the application's entry decides what value it takes and in what
// range.
const mebo_option *deciding(const mebo_argument &a) { return a.application ? a.application : a.framework; }

mebo_argument option_argument(const char *name) {
    mebo_argument a{MEBO_ARGUMENT_OPTION, MEBO_LEFT_OUT_NONE, name, find_application_option(name), nullptr,
                    nullptr, 0};
    // The framework's match is recorded even when the application also knows the name, so the
    // framework's pass still acts on it.
    if (const framework_option *f = find_framework_option(name)) a.framework = &f->option;
    return a;
}

mebo_argument left_out(mebo_argument a, mebo_left_out_reason reason, const char *word) {
    a.use = MEBO_ARGUMENT_LEFT_OUT;
    a.reason = reason;
    a.word = word;
    return a;
}

mebo_argument plain(const char *word) {
    return {MEBO_ARGUMENT_PLAIN, MEBO_LEFT_OUT_NONE, nullptr, nullptr, nullptr, word, 0};
}

// The word after a number option: its value, a number it cannot use, or
// no number at all (then a cart's name is read as the cart).
void take_number(mebo_argument a, const char *word, mebo_word_kind kind, int number,
                 std::vector<mebo_argument> &out) {
    const mebo_option &o = *deciding(a);
    if (kind == MEBO_WORD_HUGE_NUMBER) {
        out.push_back(left_out(a, MEBO_LEFT_OUT_UNUSABLE_NUMBER, word));
    } else if (kind != MEBO_WORD_NUMBER) {
        out.push_back(left_out(a, MEBO_LEFT_OUT_NOT_A_NUMBER, word));
        // A cart's name after a number option is both left out as the value and kept as a plain
        // word, so the cart is still found.
        if (kind == MEBO_WORD_CART) out.push_back(plain(word));
    } else if (any_number(o) || (number >= o.low && number <= o.high) || o.clamp) {
        a.word = word;
        // A clamping option pulls the value into range. For example, "-timeout 500" gives 240.
        a.number = any_number(o) ? number : number < o.low ? o.low : number > o.high ? o.high : number;
        out.push_back(a);
    } else {
        out.push_back(left_out(a, MEBO_LEFT_OUT_UNUSABLE_NUMBER, word));
    }
}

}  // namespace

std::vector<mebo_argument> mebo_read_command_line(int argc, char **argv) {
    std::vector<mebo_argument> out;
    // argv[0] is the program itself. A null entry also stops the loop.
    if (argc < 2 || !argv) return out;
    bool waiting = false;  // `pending` waits for its value
    mebo_argument pending{};
    for (int i = 1; i < argc && argv[i]; i++) {
        const char *word = argv[i];
        // An export's file name may begin with '-' (or anything else).
        if (waiting && pending.application && std::strcmp(pending.name, "export") == 0) {
            pending.word = word;
            out.push_back(pending);
            waiting = false;
            continue;
        }
        int number = 0;
        mebo_word_kind kind = mebo_classify_word(word, &number);
        // Everything from a shell operator on is ignored.
        if (kind == MEBO_WORD_END) break;
        // Any word that is not an option becomes the pending option's value. A text option takes
        // numbers and cart names as text too.
        if (waiting && kind != MEBO_WORD_OPTION) {
            waiting = false;
            if (deciding(pending)->value == MEBO_OPTION_NUMBER) {
                take_number(pending, word, kind, number, out);
            } else {
                pending.word = word;
                out.push_back(pending);
            }
            continue;
        }
        // An option followed straight by another loses its value. It is reported as left out, and
        // the new word is then read on its own.
        if (waiting) out.push_back(left_out(pending, MEBO_LEFT_OUT_NO_VALUE, nullptr));
        waiting = false;
        // A negative number that is not a value is read as an option. "-5" names an option "5",
        // but after "-width" it would be read as the value -5.
        if (kind == MEBO_WORD_OPTION || (kind == MEBO_WORD_NUMBER && word[0] == '-')) {
            mebo_argument a = option_argument(word + 1);
            // An unknown option takes no value, so the word after it is read by itself.
            if (!deciding(a))
                out.push_back(left_out(a, MEBO_LEFT_OUT_UNKNOWN_OPTION, nullptr));
            else if (deciding(a)->value == MEBO_OPTION_FLAG)
                out.push_back(a);
            else
                pending = a, waiting = true;
            continue;
        }
        out.push_back(plain(word));
    }
    // An option last on the line has no value.
    if (waiting) out.push_back(left_out(pending, MEBO_LEFT_OUT_NO_VALUE, nullptr));
    return out;
}

std::string mebo_left_out_text(const mebo_argument &a) {
    std::string option = std::string("-") + a.name;
    const mebo_option *o = deciding(a);
    std::string wanted = "a value";
    if (o && o->value == MEBO_OPTION_NUMBER) {
        wanted = "a whole number";
        // Any number the option takes is one an int holds.
        bool huge = a.reason == MEBO_LEFT_OUT_UNUSABLE_NUMBER && any_number(*o);
        // For an option that takes any number, only an unusable number needs its range stated, and
        // that range is the whole int range.
        int low = huge ? INT_MIN : o->low, high = huge ? INT_MAX : o->high;
        // For example, a bounded "timeout" gives "a whole number from 1 to 240".
        if (huge || !any_number(*o)) wanted += " from " + std::to_string(low) + " to " + std::to_string(high);
    }
    switch (a.reason) {
    case MEBO_LEFT_OUT_UNKNOWN_OPTION: {
        // The usual help spellings get a pointer to the options instead of a bare refusal.
        bool help = !std::strcmp(a.name, "h") || !std::strcmp(a.name, "help") || !std::strcmp(a.name, "-help");
        return option + " is not an option" +
               (help ? ": the options are in README.md, under \"Options\"" : ": left out");
    }
    case MEBO_LEFT_OUT_NO_VALUE:
        return option + " wants " + wanted + " after it, and has none: the option is left out";
    case MEBO_LEFT_OUT_NOT_A_NUMBER:
    case MEBO_LEFT_OUT_UNUSABLE_NUMBER:
        return option + " wants " + wanted + ", not \"" + a.word + "\": the option is left out";
    case MEBO_LEFT_OUT_NONE:
        break;
    }
    // Arguments that were not left out have no text.
    return "";
}

// ---- the framework's pass --------------------------------------------------

static void take_value(const framework_option &f, const mebo_argument &a) {
    switch (f.action) {
    case FOR_RUN:
        if (f.option.value == MEBO_OPTION_FLAG)
            mebo_config_set_for_run(f.option.field, 1);
        else
            mebo_config_set_for_run(f.option.field, a.number);
        break;
    case KEPT:
        *f.option.field = a.number;
        break;
    case FOLDER:
        // A folder that does not fit is refused rather than cut to another folder.
        if (std::strlen(a.word) < (size_t)MEBO_PATH_MAX) mebo_config_set_text_for_run(f.text, MEBO_PATH_MAX, a.word);
        break;
    case DRAW_RECT: {
        // sscanf stops at the first part that does not match, so the later parts keep their
        // defaults. For example, "10,20" gives 10, 20, 4096, 4096.
        int r[4] = {0, 0, 4096, 4096};
        std::sscanf(a.word, "%d,%d,%d,%d", &r[0], &r[1], &r[2], &r[3]);
        int *fields[4] = {&cconfig.draw_rect_x, &cconfig.draw_rect_y, &cconfig.draw_rect_w, &cconfig.draw_rect_h};
        for (int i = 0; i < 4; i++) mebo_config_set_for_run(fields[i], r[i]);
        break;
    }
    }
}

void mebo_process_arguments(int argc, char **argv) {
    for (const mebo_argument &a : mebo_read_command_line(argc, argv)) {
        // Plain words, left-out words and options only the application knows are passed over here.
        if (a.use != MEBO_ARGUMENT_OPTION || !a.framework) continue;
        // The table entry is found by the address of its option. When the application also knows
        // the option, its range has already decided a.number.
        for (const framework_option &f : framework_options)
            if (&f.option == a.framework) take_value(f, a);
    }
}
