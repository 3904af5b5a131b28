// Times the code writer on a full-size cart program (65,535 bytes of
// Lua-like text) and checks that it reads back. Target: under 50 ms.
#include "bench_program.h"
#include "cart/compress.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

static std::string cart_code(size_t length) {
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

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_compress\n"
                    "  Times the code writer on a full-size cart program (target under 50 ms).");
    std::string text = cart_code(PXA_MAX_TEXT);
    std::vector<uint8_t> out(0x40000);
    std::vector<char> back(text.size() + 1);
    const int runs = 20;
    double best = 1e9, total = 0;
    int size = 0;
    for (int i = 0; i < runs; i++) {
        auto t0 = std::chrono::steady_clock::now();
        size = compress_mini(text.data(), out.data(), (int)text.size());
        auto t1 = std::chrono::steady_clock::now();
        double ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
        best = ms < best ? ms : best;
        total += ms;
    }
    bool ok = decompress_mini(out.data(), size, back.data(), (int)back.size()) == 0 &&
              std::memcmp(back.data(), text.data(), text.size()) == 0;
    std::printf("compress %d bytes -> %d bytes: best %.2f ms, mean %.2f ms over %d runs (target < 50 ms)%s\n",
                (int)text.size(), size, best, total / runs, runs, ok ? "" : "  ROUND TRIP FAILED");
    return ok ? 0 : 1;
}
