#pragma once
// Cart files that benchmarks write and start, as a user's cart would be.
#include <cstdio>
#include <string>

// Lines of comment that vary as code does, so that they compress as code.
inline void write_comment_lines(FILE *f, int bytes) {
    unsigned seed = 12345;
    for (int written = 0; written < bytes;) {
        seed = seed * 1103515245 + 12345;
        int n = std::fprintf(f, "-- step %u: move x%u by %u and draw it\n", seed >> 20, (seed >> 8) & 63, seed & 255);
        if (n <= 0) return;
        written += n;
    }
}

// A cart of `code` and comment lines up to `comment_bytes` at `path`.
inline bool write_bench_cart(const std::string &path, const char *code, int comment_bytes) {
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n%s\n", code);
    write_comment_lines(f, comment_bytes);
    return std::fclose(f) == 0;
}
