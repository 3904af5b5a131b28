// Times the work done on a cart's program text before it is compiled:
// flattening (the "#include" check), token counting and preprocessing of a
// cart at the limits (65,535 characters, 8,192 tokens). Run by hand.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_program.h"
#include "console/include.h"
#include "lua/token.h"
#include "lua/pre.h"

namespace {

// The generated cart must hit the token limit exactly.
constexpr int TARGET_TOKENS = VEMOX_MAX_TOKENS;
constexpr size_t TARGET_CHARS = 65535;

// Typical cart code using every shorthand.
const char *const cart_lines[] = {
    "-- actors: a table of records with position x,y, speed dx,dy, sprite s",
    "-- and timer t; the queue holds events still to handle, one per frame",
    "-- score, bonus and lives are whole numbers; grid is indexed by cell",
    "-- rows first, eight pixels to a cell, and holds flag bits per cell",
    "-- update: move every actor by its own speed, bounce it off the screen",
    "-- edges, count its timer down, and mark the grid cell it stands on",
    "function _update()",
    " for i=1,#actors do",
    "  local a=actors[i]",
    "  a.x+=a.dx a.y-=a.dy*0.5",
    "  if (a.x<0 or a.x>127) a.dx=-a.dx",
    "  if a.t!=0 then a.t-=1 end -- count down",
    "  grid[a.y\\8][a.x\\8]|=0x0f.8",
    " end",
    " while (#queue>0) deli(queue,1)",
    " ?\"score: \"..score..\" (+=\"..bonus..\")\"",
    "end",
    "--[[ draw everything",
    "     in layers ]]",
    "-- draw: clear the screen, draw the map, then every actor facing its way",
    "-- and the status line with the lives left; the map is 16 by 16 cells",
    "function _draw()",
    " cls(1) map(0,0,0,0,16,16)",
    " for a in all(actors) do spr(a.s,a.x,a.y,1,1,a.dx<0) end",
    " print(\"lives \"..lives,2,2,7) // status line",
    " t..=\"!\" n^^=3 m<<=1",
    " -- the same shorthand again, this time inside a string: \"a+=1\"",
    "end",
};

// Appends the sample lines over and over, recounting the whole text each time. It stops while
// there are still at least 8 tokens and 1,500 characters of room, and that room is used to reach
// the exact targets.
std::string make_cart() {
    std::string cart;
    int tokens = 0;
    for (size_t i = 0;; i++) {
        std::string line = std::string(cart_lines[i % std::size(cart_lines)]) + "\n";
        // Counted with what comes before, as a comment may span lines.
        int with_line = count_tokens((cart + line).c_str());
        if (with_line > TARGET_TOKENS - 8 || cart.size() + line.size() > TARGET_CHARS - 1500) break;
        cart += line;
        tokens = with_line;
    }
    // Make up the token count exactly with 2- and 3-token lines, then the
    // character count with a comment.
    int left = TARGET_TOKENS - tokens;
    // Counts of 2 or 4 take two-token lines and every other count takes a three-token line. For
    // example, 8 goes to 5, then 2, then 0. Any count of 2 or more ends at exactly 0, and the loop
    // leaves at least 8.
    while (left > 0) {
        if (left == 2 || left == 4) {
            cart += "f()\n";
            left -= 2;
        } else {
            cart += "x=1\n";
            left -= 3;
        }
    }
    // The closing comment adds characters but no tokens, so it pads the cart to 65,535 characters
    // without changing the token count.
    cart += "--";
    if (cart.size() < TARGET_CHARS) cart.append(TARGET_CHARS - cart.size(), '-');
    return cart;
}

// The slowest form a cart within its limits can take: every token on one
// line, as compound assignments of strings, each rewrite re-reading the line.
std::string make_one_line_cart() {
    std::string cart;
    // For 8,192 tokens this is 2,048 pieces of 9 characters, which is 18,432 characters.
    for (int i = 0; i < TARGET_TOKENS / 4; i++) cart += "s..=\"ab\" ";  // 4 tokens each
    return cart;
}

// Returns the upper middle element when the size is even. It has no empty check; its callers pass
// 50 or 5 values.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_preprocess\n"
                    "  Flattening, token counting and preprocessing of a cart at the limits.");
    const std::string cart = make_cart();
    const int tokens = count_tokens(cart.c_str());
    std::printf("cart: %zu characters, %d tokens\n", cart.size(), tokens);
    // Stops when either exact target is missed, so every timing below is of a cart at both limits.
    if (cart.size() != TARGET_CHARS || tokens != TARGET_TOKENS) {
        std::printf("cart generator missed its target\n");
        return 1;
    }

    std::vector<char> flat(VEMOX_FLATTEN_SIZE);
    std::vector<char> out(VEMOX_PRE_OUT_SIZE);
    constexpr int RUNS = 50;
    std::vector<double> flatten_ms, count_ms, pre_ms;
    for (int run = 0; run < RUNS; run++) {
        auto t0 = std::chrono::steady_clock::now();
        // Flattening's output feeds both later stages. The cart has no "#include", so counting the
        // flattened text must give the same token total.
        if (vemox_flatten_includes(cart.c_str(), flat.data(), flat.size()) != 0) return 1;
        auto t1 = std::chrono::steady_clock::now();
        if (count_tokens(flat.data()) != TARGET_TOKENS) return 1;
        auto t2 = std::chrono::steady_clock::now();
        if (vemox_preprocess(flat.data(), out.data(), out.size()) != 0) {
            std::printf("preprocess failed: %s\n", vemox_preprocess_error());
            return 1;
        }
        auto t3 = std::chrono::steady_clock::now();
        flatten_ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        count_ms.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        pre_ms.push_back(std::chrono::duration<double, std::milli>(t3 - t2).count());
    }
    // out holds the result of the last run.
    std::printf("preprocessed: %zu characters\n", std::strlen(out.data()));
    std::printf("median of %d runs: flatten %.3f ms, count %.3f ms, preprocess %.3f ms, total %.3f ms\n", RUNS,
                median(flatten_ms), median(count_ms), median(pre_ms),
                median(flatten_ms) + median(count_ms) + median(pre_ms));

    const std::string one_line = make_one_line_cart();
    std::vector<double> one_line_ms;
    for (int run = 0; run < 5; run++) {
        auto t0 = std::chrono::steady_clock::now();
        // The one-line cart goes straight to preprocessing, without flattening or counting.
        if (vemox_preprocess(one_line.c_str(), out.data(), out.size()) != 0) return 1;
        one_line_ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("worst case, %d tokens on one line (%zu characters): preprocess %.1f ms\n",
                count_tokens(one_line.c_str()), one_line.size(), median(one_line_ms));
    std::printf("(the whole start of a cart, compiling included, must stay under 20 ms on one core)\n");
    return 0;
}
