// vxrun's command line read into its options.
#include "tools/command_line.h"
#include "vxrun.h"

// Reads argv once, left to right, into the options. Flags that take a value get it from
// tool_option_value, and a bare argument names the cart. The first bad argument stops the parse
// and leaves its reason in problem. A help flag returns at once, so nothing after it is checked.
bool parse_vxrun_options(int argc, char **argv, vxrun_options *options, std::string *problem) {
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            options->help = true;
            return true;
        }
        if (a == "-f" || a == "--png" || a == "--wav" || a == "--buttons" || a == "--param" ||
            a == "--desktop") {
            const char *given = tool_option_value(argc, argv, &i, problem);
            if (!given) return false;
            std::string value = given;
            if (a == "-f") {
                long long n;
                // Only 0 to 10000000 frames are taken, so the cast to int below cannot overflow.
                if (!tool_read_number(value.c_str(), 0, 10000000, false, &n)) {
                    *problem = "-f needs a number of frames";
                    return false;
                }
                options->frames = static_cast<int>(n);
            } else if (a == "--png") {
                options->png_path = value;
            } else if (a == "--wav") {
                options->wav_path = value;
            } else if (a == "--desktop") {
                options->desktop = value;
            } else if (a == "--buttons") {
                options->buttons_path = value;
            } else {
                // The flag is kept apart from the text, so an empty --param value still counts as
                // given.
                options->has_param = true;
                options->param = value;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            *problem = "unknown option " + a;
            return false;
        } else if (options->cart.empty()) {
            // A lone "-" fails the size check above and becomes the cart here.
            options->cart = a;
        } else {
            *problem = "one cart only";
            return false;
        }
    }
    // Options read before a failure stay filled in.
    if (options->cart.empty()) {
        *problem = "no cart given";
        return false;
    }
    return true;
}
