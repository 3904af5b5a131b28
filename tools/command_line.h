#pragma once
// The test hosts' command lines: an option's value, and the refusal of a
// command line they do not take, alike in every host.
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

// "TOOL: PROBLEM" and the usage on standard error; the exit status for a
// command line refused, 2.
inline int tool_refuse_command_line(const char *tool, const std::string &problem, const char *usage) {
    std::fprintf(stderr, "%s: %s\n", tool, problem.c_str());
    std::fputs(usage, stderr);
    return 2;
}
