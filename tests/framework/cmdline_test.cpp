// What each command-line word is, and what the reading of a whole line makes of it.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "framework/cmdline.h"
#include "framework/config.h"
#include "framework/p_common.h"
#include "support/test_support.h"
#include "tools/command_line.h"

namespace {

TEST(CommandLineWords, EachWordIsOneKind) {
    test_temp_dir dir;
    test_write_file(dir.file("plain"), "a file without a cart's ending");
    mebo_mkdir(dir.file("folder").c_str());
    struct {
        std::string word;
        mebo_word_kind kind;
        int number;
    } cases[] = {
        {">", MEBO_WORD_END, 0},
        {">out.txt", MEBO_WORD_END, 0},
        {"&", MEBO_WORD_END, 0},
        {"|less", MEBO_WORD_END, 0},
        {"0", MEBO_WORD_NUMBER, 0},
        {"300", MEBO_WORD_NUMBER, 300},
        {"-4", MEBO_WORD_NUMBER, -4},
        {"-0", MEBO_WORD_NUMBER, 0},
        {"2147483647", MEBO_WORD_NUMBER, 2147483647},
        {"-2147483648", MEBO_WORD_NUMBER, -2147483647 - 1},
        {"2147483648", MEBO_WORD_HUGE_NUMBER, 0},
        {"99999999999999999999999", MEBO_WORD_HUGE_NUMBER, 0},
        {"-x", MEBO_WORD_OPTION, 0},
        {"--help", MEBO_WORD_OPTION, 0},
        {"-", MEBO_WORD_OPTION, 0},
        {"-game.vx", MEBO_WORD_OPTION, 0},
        {"-5x", MEBO_WORD_OPTION, 0},
        // A cart by its ending, in any case, with any folder in front.
        {"game.vx", MEBO_WORD_CART, 0},
        {"GAME.VX", MEBO_WORD_CART, 0},
        {"game.vx.png", MEBO_WORD_CART, 0},
        {"shot.png", MEBO_WORD_CART, 0},
        {"code.lua", MEBO_WORD_CART, 0},
        {"image.bin", MEBO_WORD_CART, 0},
        {"../carts/1942.vx", MEBO_WORD_CART, 0},
        {"2e3.vx", MEBO_WORD_CART, 0},
        // ...not by the ending's text elsewhere in the word.
        {"game.vx.bak", MEBO_WORD_OTHER, 0},
        {"my.vxfiles", MEBO_WORD_OTHER, 0},
        {"notes.lua.txt", MEBO_WORD_OTHER, 0},
        {"picture.pngs", MEBO_WORD_OTHER, 0},
        {".vx", MEBO_WORD_OTHER, 0},
        {"vx", MEBO_WORD_OTHER, 0},
        // Not whole numbers.
        {"abc", MEBO_WORD_OTHER, 0},
        {"1e3", MEBO_WORD_OTHER, 0},
        {"5.5", MEBO_WORD_OTHER, 0},
        {"+5", MEBO_WORD_OTHER, 0},
        {"0x10", MEBO_WORD_OTHER, 0},
        {" 5", MEBO_WORD_OTHER, 0},
        {"", MEBO_WORD_OTHER, 0},
        // Or a cart by being a file that is there (a folder is none).
        {dir.file("plain"), MEBO_WORD_CART, 0},
        {dir.file("folder"), MEBO_WORD_OTHER, 0},
        {dir.file("missing"), MEBO_WORD_OTHER, 0},
    };
    for (const auto &c : cases) {
        int number = 0;
        EXPECT_EQ(mebo_classify_word(c.word.c_str(), &number), c.kind) << "\"" << c.word << "\"";
        EXPECT_EQ(number, c.number) << "\"" << c.word << "\"";
    }
}

// An application's options beside the framework's.
int app_count = 0;
const mebo_option app_options[] = {
    {"x", MEBO_OPTION_FLAG, MEBO_ANY_LOW, MEBO_ANY_HIGH, false, nullptr},
    {"gif_len", MEBO_OPTION_NUMBER, 0, 120, false, &app_count},
    {"volume", MEBO_OPTION_NUMBER, 0, 256, true, nullptr},
    {"p", MEBO_OPTION_TEXT, MEBO_ANY_LOW, MEBO_ANY_HIGH, false, nullptr},
    {"export", MEBO_OPTION_TEXT, MEBO_ANY_LOW, MEBO_ANY_HIGH, false, nullptr},
    {"displays_x", MEBO_OPTION_NUMBER, MEBO_ANY_LOW, MEBO_ANY_HIGH, false, nullptr},
};

// One reading in short: "-name=word" for an option and its value, "-name"
// for a flag, "word" for a plain word, "!reason -name word" for one left out.
std::string reading(std::vector<std::string> words) {
    words.insert(words.begin(), "prog");
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    const char *reasons[] = {"", "unknown", "none", "nan", "unusable"};
    std::string out;
    for (const mebo_argument &a : mebo_read_command_line((int)argv.size(), argv.data())) {
        std::string item;
        if (a.use == MEBO_ARGUMENT_PLAIN) {
            item = a.word;
        } else if (a.use == MEBO_ARGUMENT_LEFT_OUT) {
            item = std::string("!") + reasons[a.reason] + " -" + a.name + (a.word ? std::string(" ") + a.word : "");
        } else {
            item = std::string("-") + a.name;
            const mebo_option *o = a.application ? a.application : a.framework;
            if (a.word) item += std::string("=") + a.word;
            if (a.word && o->value == MEBO_OPTION_NUMBER) item += "(" + std::to_string(a.number) + ")";
        }
        out += (out.empty() ? "" : " ") + item;
    }
    return out;
}

TEST(CommandLineWords, EveryWordIsAccountedFor) {
    mebo_set_application_options(app_options, (int)std::size(app_options));
    struct {
        std::vector<std::string> words;
        const char *reading;
    } cases[] = {
        {{"-x", "-foo", "hello.vx"}, "-x !unknown -foo hello.vx"},
        {{"-h", "hello.vx"}, "!unknown -h hello.vx"},
        {{"--help", "-v", "-fullscreen", "hello.vx"}, "!unknown --help !unknown -v !unknown -fullscreen hello.vx"},
        {{"-5", "hello.vx"}, "!unknown -5 hello.vx"},
        // Known options keep their values, the framework's (matched by beginning) too.
        {{"-windowed", "1", "game.vx"}, "-windowed=1(1) game.vx"},
        {{"-windowedx", "0"}, "-windowedx=0(0)"},
        {{"-home", "h", "game.vx", "-p", "-3"}, "-home=h game.vx -p=-3"},
        {{"-xanything", "game.vx"}, "-xanything game.vx"},
        {{"-export", "-out", "game.vx"}, "-export=-out game.vx"},
        {{"game.vx", "|", "-foo"}, "game.vx"},
        // Numbers: any for the framework's, clamped or refused where the option says.
        {{"-window_x", "-3"}, "-window_x=-3(-3)"},
        {{"-sound_volume", "-5", "-music", "5000"}, "-sound_volume=-5(-5) -music=5000(5000)"},
        {{"-timeout", "0", "-preblit_scale", "12"}, "-timeout=0(1) -preblit_scale=12(8)"},
        {{"-volume", "-5", "-volume", "300"}, "-volume=-5(0) -volume=300(256)"},
        {{"-displays_x", "2"}, "-displays_x=2(2)"},
        {{"-gif_len", "-4", "game.vx"}, "!unusable -gif_len -4 game.vx"},
        {{"-gif_len", "121"}, "!unusable -gif_len 121"},
        {{"-width", "99999999999"}, "!unusable -width 99999999999"},
        // A word that is no number: not the option's value; the cart when it names one.
        {{"-gif_len", "game.vx"}, "!nan -gif_len game.vx game.vx"},
        {{"-sound_volume", "abc", "game.vx"}, "!nan -sound_volume abc game.vx"},
        // No value: last, or another option next.
        {{"game.vx", "-gif_len"}, "game.vx !none -gif_len"},
        {{"-gif_len", "-x", "game.vx"}, "!none -gif_len -x game.vx"},
        {{"game.vx", "-export"}, "game.vx !none -export"},
        {{"-home", ">", "game.vx"}, "!none -home"},
        // Every plain word is reported; the application decides which is the cart.
        {{"a.vx", "b.vx"}, "a.vx b.vx"},
    };
    for (const auto &c : cases) EXPECT_EQ(reading(c.words), c.reading) << c.words[0];
    mebo_set_application_options(nullptr, 0);
}

TEST(CommandLineWords, WhatStandardErrorSays) {
    mebo_set_application_options(app_options, (int)std::size(app_options));
    struct {
        std::vector<std::string> words;
        const char *said;
    } cases[] = {
        {{"-foo"}, "-foo is not an option: left out"},
        {{"-h"}, "-h is not an option: the options are in README.md, under \"Options\""},
        {{"--help"}, "--help is not an option: the options are in README.md, under \"Options\""},
        {{"-gif_len"}, "-gif_len wants a whole number from 0 to 120 after it, and has none: the option is left out"},
        {{"-home"}, "-home wants a value after it, and has none: the option is left out"},
        {{"-gif_len", "-4"}, "-gif_len wants a whole number from 0 to 120, not \"-4\": the option is left out"},
        {{"-windowed", "game.vx"}, "-windowed wants a whole number, not \"game.vx\": the option is left out"},
        {{"-width", "99999999999"},
         "-width wants a whole number from -2147483648 to 2147483647, not \"99999999999\": the option is left out"},
    };
    for (const auto &c : cases) {
        std::vector<std::string> words = c.words;
        words.insert(words.begin(), "prog");
        std::vector<char *> argv;
        for (std::string &w : words) argv.push_back(w.data());
        std::vector<mebo_argument> read = mebo_read_command_line((int)argv.size(), argv.data());
        ASSERT_FALSE(read.empty());
        ASSERT_EQ(read[0].use, MEBO_ARGUMENT_LEFT_OUT) << c.words[0];
        EXPECT_EQ(mebo_left_out_text(read[0]), c.said);
    }
    mebo_set_application_options(nullptr, 0);
}

// The framework's pass takes only its own options' values, never the
// application's and never a word left out.
TEST(CommandLineWords, FrameworkPassTakesItsOwn) {
    mebo_set_application_options(app_options, (int)std::size(app_options));
    mebo_config_default();
    app_count = 3;
    std::vector<std::string> words = {"prog", "-gif_len", "7", "-displays_x", "2", "-windowed", "game.vx",
                                      "-sound", "-1", "-x"};
    std::vector<char *> argv;
    for (std::string &w : words) argv.push_back(w.data());
    mebo_process_arguments((int)argv.size(), argv.data());
    EXPECT_EQ(app_count, 3);
    EXPECT_EQ(cconfig.display, 2);  // "display" begins "displays_x", as config.txt keys match
    EXPECT_EQ(cconfig.windowed, 0);
    EXPECT_EQ(cconfig.sound_volume, -1);
    EXPECT_EQ(cconfig.headless, 1);
    mebo_set_application_options(nullptr, 0);
    mebo_config_default();
}

// The test hosts' numbers: the whole word, within both bounds, whatever
// the bounds are (one below the base among them); a refusal leaves the
// number where it was.
TEST(ToolNumbers, TakenWholeAndOnlyWithinTheirBounds) {
    const long long untouched = -7;
    struct {
        const char *text;
        long long low, high;
        bool hex;
        long long want;  // untouched: refused
    } cases[] = {
        {"0", 0, 1, false, 0},
        {"1", 0, 1, false, 1},
        {"2", 0, 1, false, untouched},
        {"9", 0, 1, false, untouched},
        {"0x2", 0, 1, true, untouched},
        {"0xf", 0, 9, true, untouched},
        {"0x9", 0, 9, true, 9},
        {"08", 0, 7, false, untouched},
        {"007", 0, 7, false, 7},
        {"5", 5, 5, false, 5},
        {"4", 5, 5, false, untouched},
        {"6", 5, 5, false, untouched},
        {"0", 1, 5, false, untouched},
        {"15", 0, 15, false, 15},
        {"16", 0, 15, false, untouched},
        {"0xF", 0, 15, true, 15},
        {"0x10", 0, 15, true, untouched},
        {"0x10", 0, 100, false, untouched},
        {"9223372036854775807", 0, LLONG_MAX, false, LLONG_MAX},
        {"9223372036854775808", 0, LLONG_MAX, false, untouched},
        {"0xffffffff", 1, UINT32_MAX, true, UINT32_MAX},
        {"0x100000000", 1, UINT32_MAX, true, untouched},
        {"", 0, 9, false, untouched},
        {"0x", 0, 9, true, untouched},
        {"+1", 0, 9, false, untouched},
        {" 1", 0, 9, false, untouched},
        {"1 ", 0, 9, false, untouched},
        {"1e3", 0, 10000, false, untouched},
    };
    for (const auto &c : cases) {
        long long n = untouched;
        bool taken = tool_read_number(c.text, c.low, c.high, c.hex, &n);
        EXPECT_EQ(taken, c.want != untouched) << '"' << c.text << "\" " << c.low << ".." << c.high;
        EXPECT_EQ(n, c.want) << '"' << c.text << "\" " << c.low << ".." << c.high;
    }
}

}  // namespace
