#pragma once
// The test hosts' command lines: an option's value, the numbers they read,
// and the refusal of a command line they do not take, alike in every host.
#include <cstdio>
#include <string>

// The word after the option at argv[*i], *i moved onto it; null, with the
// problem ("-f needs a value"), when the option is the last word.
inline const char *tool_option_value(int argc, char **argv, int *i, std::string *problem) {
    if (*i + 1 >= argc) {
        *problem = std::string(argv[*i]) + " needs a value";
        return nullptr;
    }
    return argv[++*i];
}

// The text read whole as a number from low to high (0 <= low <= high) into
// *out: decimal digits only, or with hex also "0x" and hexadecimal digits;
// nothing before or after them (no sign, space, exponent or other text).
// False, *out untouched, for anything else.
inline bool tool_read_number(const char *text, long long low, long long high, bool hex, long long *out) {
    int base = 10;
    if (hex && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    if (!text[0]) return false;
    long long n = 0;
    for (const char *p = text; *p; p++) {
        char c = *p;
        int digit = c >= '0' && c <= '9'                ? c - '0'
                    : base == 16 && c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : base == 16 && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                         : -1;
        // n * base + digit would pass high (and may not be computed); a
        // digit above high alone would make high - digit negative, which
        // the division rounds up to 0.
        if (digit < 0 || digit > high || n > (high - digit) / base) return false;
        n = n * base + digit;
    }
    if (n < low) return false;
    *out = n;
    return true;
}

// "TOOL: PROBLEM" and the usage on standard error; the exit status for a
// command line refused, 2.
inline int tool_refuse_command_line(const char *tool, const std::string &problem, const char *usage) {
    std::fprintf(stderr, "%s: %s\n", tool, problem.c_str());
    std::fputs(usage, stderr);
    return 2;
}
