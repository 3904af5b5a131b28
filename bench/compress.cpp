// Times the code writer on full-size texts (65,535 bytes) of several shapes,
// and checks that each reads back: ordinary cart code, and the shapes that
// took the writer longest (few letters in no order, pieces that share a
// 3-byte hash, letters that never repeat). Target: under 30 ms each, and the
// median of the runs is what counts on a loaded host.
#include "bench_program.h"
#include "cart/compress.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string cart_code(size_t length) {
    static const char *lines[] = {
        "function _init()\n", "function _update60()\n", "function _draw()\n", "end\n",
        "  cls(0)\n", "  local x,y=p.x,p.y\n", "  if btn(0) then p.dx-=0.25 end\n",
        "  if btn(1) then p.dx+=0.25 end\n", "  for e in all(enemies) do\n",
        "    e.x+=e.dx e.y+=e.dy\n", "    spr(e.s,e.x,e.y,1,1,e.fx)\n",
        "  print(\"score \"..score,2,2,7)\n", "  map(0,0,0,0,16,16)\n",
        "  sfx(3) music(-1)\n", "  t=(t+1)%32768\n", "  -- move the camera with the player\n",
        "  camera(mid(0,p.x-64,896),0)\n", "  add(parts,{x=x,y=y,c=8+rnd(3)})\n",
    };
    std::mt19937 rng(2024);
    std::string s;
    while (s.size() < length) {
        s += lines[rng() % (sizeof lines / sizeof *lines)];
        if (rng() % 5 == 0) s += "  v" + std::to_string(rng() % 500) + "=" + std::to_string(rng() % 10000) + "\n";
    }
    s.resize(length);
    return s;
}

std::string letters_in_no_order(size_t length, const char *letters) {
    std::mt19937 rng(7);
    std::string s(length, ' ');
    for (char &c : s) c = letters[rng() % std::strlen(letters)];
    return s;
}

// Three-byte pieces that the older writer's index put in one bucket.
std::string pieces_of_one_hash(size_t length) {
    std::vector<std::string> pieces;
    for (char a = '!'; a <= '~'; a++)
        for (char b = '!'; b <= '~'; b++)
            for (char c = '!'; c <= '~'; c++)
                if (((7 * a + 1503 * b + 51717 * c) & 0xFFF) == 0x123) pieces.push_back({a, b, c});
    std::mt19937 rng(11);
    std::vector<std::string> used;
    for (int i = 0; i < 12; i++) used.push_back(pieces[rng() % pieces.size()]);
    std::string s;
    while (s.size() < length) s += used[rng() % used.size()];
    s.resize(length);
    return s;
}

struct shape {
    const char *name;
    std::string text;
};

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_compress\n"
                    "  Times the code writer on full-size texts of several shapes (target under 30 ms each).");
    const size_t length = PXA_MAX_TEXT;
    shape shapes[] = {
        {"ordinary cart code", cart_code(length)},
        {"two letters in no order", letters_in_no_order(length, "ab")},
        {"five letters in no order", letters_in_no_order(length, "abcde")},
        {"pieces of one 3-byte hash", pieces_of_one_hash(length)},
        {"95 letters in no order", letters_in_no_order(length, " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRS"
                                                               "TUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~")},
    };
    std::vector<uint8_t> out(0x40000);
    std::vector<char> back(length + 1);
    const int runs = 21;
    bool all_ok = true;
    for (const shape &s : shapes) {
        std::vector<double> ms;
        int size = 0;
        int64_t steps = 0;
        for (int i = 0; i < runs; i++) {
            int64_t before = compress_steps_taken();
            auto t0 = std::chrono::steady_clock::now();
            size = compress_mini(s.text.data(), out.data(), (int)s.text.size());
            auto t1 = std::chrono::steady_clock::now();
            steps = compress_steps_taken() - before;
            ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        std::sort(ms.begin(), ms.end());
        bool plain = is_compressed_format_header(out.data(), size) == 0;
        bool ok = plain ? size == (int)s.text.size() && std::memcmp(out.data(), s.text.data(), s.text.size()) == 0
                        : decompress_mini(out.data(), size, back.data(), (int)back.size()) == 0 &&
                              std::memcmp(back.data(), s.text.data(), s.text.size()) == 0;
        all_ok = all_ok && ok;
        std::printf("%-26s %5d -> %5d bytes: median %6.2f ms, best %6.2f ms over %d runs; %8lld steps, %.1f ns a step",
                    s.name, (int)s.text.size(), size, ms[runs / 2], ms[0], runs, (long long)steps,
                    ms[runs / 2] * 1e6 / (double)steps);
        std::printf("%s\n", ok ? "" : "  ROUND TRIP FAILED");
    }
    std::printf("target: under 30 ms each\n");
    return all_ok ? 0 : 1;
}
