#pragma once
// The command line: what each word is, decided in one place for the
// framework's pass and the application's, and the framework's own pass.
#include <string>
#include <vector>

// What a word is, by itself.
enum mebo_word_kind {
    MEBO_WORD_END,          // begins with '&', '|' or '>': the command line ends before it
    MEBO_WORD_NUMBER,       // a whole number: an optional '-' and digits, that an int holds
    MEBO_WORD_HUGE_NUMBER,  // a whole number that no int holds
    MEBO_WORD_OPTION,       // '-' and a name
    MEBO_WORD_CART,         // a cart file's name: see mebo_names_a_cart
    MEBO_WORD_OTHER,
};
// *number gets a MEBO_WORD_NUMBER's value (number may be null).
mebo_word_kind mebo_classify_word(const char *word, int *number);
// A cart's ending (.vx, .png, .lua, .bin, in any case), or a file that is there.
bool mebo_names_a_cart(const char *word);

// What an option takes after it.
enum mebo_option_value { MEBO_OPTION_FLAG, MEBO_OPTION_TEXT, MEBO_OPTION_NUMBER };

struct mebo_option {
    const char *name;          // after the '-'
    mebo_option_value value;
    int low, high;             // NUMBER: the numbers it can use; any when low > high
    bool clamp;                // NUMBER: a number outside low..high is brought within, not refused
    int *field;                // FLAG: set to 1; NUMBER: the number (for the run); null: the pass acts itself
};
// Any number, for mebo_option's low and high.
constexpr int MEBO_ANY_LOW = 1, MEBO_ANY_HIGH = 0;

// The application's options, matched by their whole name. The framework's
// own match any word they begin (the last in its table wins), as config.txt
// keys do. An option both know takes what the application's says.
void mebo_set_application_options(const mebo_option *options, int count);

enum mebo_argument_use {
    MEBO_ARGUMENT_OPTION,    // an option, with its value when it takes one
    MEBO_ARGUMENT_PLAIN,     // a word no option took: the cart's name
    MEBO_ARGUMENT_LEFT_OUT,  // an option, or the word after one, not used
};
enum mebo_left_out_reason {
    MEBO_LEFT_OUT_NONE,
    MEBO_LEFT_OUT_UNKNOWN_OPTION,  // neither table has it: it takes no value
    MEBO_LEFT_OUT_NO_VALUE,        // the option is last, or an option follows it
    MEBO_LEFT_OUT_NOT_A_NUMBER,    // the word after a number option; a cart's name is also PLAIN
    MEBO_LEFT_OUT_UNUSABLE_NUMBER, // a number outside what the option can use
};
struct mebo_argument {
    mebo_argument_use use;
    mebo_left_out_reason reason;
    const char *name;                 // the option as given, after its '-'; null for a plain word
    const mebo_option *application;   // the application's option it names, or null
    const mebo_option *framework;     // the framework's, or null
    const char *word;                 // the option's value or the plain word; null for none
    int number;                       // a number option's value, within its range when it clamps
};
// Every word of the command line (from argv[1] on) as both passes see it, in order.
std::vector<mebo_argument> mebo_read_command_line(int argc, char **argv);
// The line for standard error about a MEBO_ARGUMENT_LEFT_OUT, without the
// program's name in front.
std::string mebo_left_out_text(const mebo_argument &a);

// The framework's pass: its options' values go into cconfig. It says
// nothing: the application's pass reads the same words and tells the user.
void mebo_process_arguments(int argc, char **argv);
