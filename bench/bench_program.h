#pragma once
// What every benchmark program shares: its command line (--help) and the
// folder it makes for its files, in TMPDIR (by default /tmp) as the
// player's own temporary folders are.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/disk.h"

// Usage: the program's name and arguments on the first line, then what it
// measures. --help (or -h) prints it on standard output and ends the
// program with status 0; another option, or more than `most` arguments,
// print it on standard error and end it with status 2, so that a mistyped
// word never starts minutes of measuring.
inline void bench_arguments(int argc, char **argv, const char *usage, int most = 0) {
    bool help = false, wrong = argc - 1 > most;
    for (int i = 1; i < argc; i++) {
        bool is_help = std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0;
        help = help || is_help;
        wrong = wrong || (!is_help && argv[i][0] == '-' && argv[i][1] != 0);
    }
    if (!help && !wrong) return;
    std::fprintf(help ? stdout : stderr, "usage: %s\n", usage);
    std::exit(help ? 0 : 2);
}

// A new empty folder named after the program in the temporary folder;
// empty (said on standard error) when none could be made.
inline std::string bench_scratch_folder(const char *name) {
    std::string folder = mebo_temporary_folder() + "/" + name + ".XXXXXX";
    if (mkdtemp(folder.data())) return folder;
    std::fprintf(stderr, "%s: cannot make a folder in %s: %s\n", name, mebo_temporary_folder().c_str(),
                 std::strerror(errno));
    return "";
}
