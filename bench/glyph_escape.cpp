// Escaping and un-escaping a whole code text of 65,535 characters, mostly
// ASCII with some glyphs, as the text cart writer and reader do.
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_program.h"
#include "framework/glyph_escape.h"

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_glyph_escape\n"
                    "  Escaping and un-escaping a code text of 65,535 characters.");
    std::string text;
    // Every 16th piece is one byte from 128 to 240 in steps of 16. The others are a 17-byte ASCII
    // line, so the text holds no zero byte.
    for (int i = 0; text.size() < 65535; i++)
        text += i % 16 == 0 ? std::string(1, (char)(128 + i % 128)) : "print(\"hi\") -- X\n";
    text.resize(65535);
    // Each input character gets GLYPH_ESCAPED_MAX bytes, plus one for the terminator.
    std::vector<char> escaped(text.size() * GLYPH_ESCAPED_MAX + 1), back(escaped.size());
    const int rounds = 50;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++)
        convert_glyphs_to_escaped(text.c_str(), escaped.data());
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; i++)
        convert_escaped_to_glyphs(escaped.data(), back.data());
    auto t2 = std::chrono::steady_clock::now();
    auto ms = [](auto a, auto b) { return std::chrono::duration<double, std::milli>(b - a).count(); };
    std::printf("escape 65535 chars:   %.3f ms\n", ms(t0, t1) / rounds);
    std::printf("unescape to 65535:    %.3f ms\n", ms(t1, t2) / rounds);
    // Succeeds only if the round trip gives back the original text, compared up to back's first
    // zero byte.
    return std::string(back.data()) == text ? 0 : 1;
}
