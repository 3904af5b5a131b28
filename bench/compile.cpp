// Compile time of a full-size cart: 65,535 characters holding 8,192 tokens,
// compiled from source text to prototypes. Run by hand:
//   bench_compile [repetitions]
// The target is under 20 ms per compile on one core.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_program.h"
#include "lua/ldo.h"
#include "lua/lgc.h"
#include "lua/llex.h"
#include "lua/lparser.h"
#include "lua/lstate.h"
#include "lua/lstring.h"
#include "lua/ltable.h"
#include "lua/lzio.h"

namespace {

// Allocator in the form lua_newstate takes. A new size of zero frees the block and returns null.
// Any other size goes to realloc, which also covers a null block as a first allocation.
void *bench_alloc(void *, void *block, size_t, size_t nsize) {
    if (nsize == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, nsize);
}

// Reader that hands out the whole string on its first call and null after, which ends the stream.
// A reader serves one pass only, so every lex and every compile needs a fresh one.
struct text_reader {
    const std::string *text;
    bool done = false;
    static const char *fn(lua_State *, void *ud, size_t *size) {
        text_reader *r = static_cast<text_reader *>(ud);
        if (r->done) return nullptr;
        r->done = true;
        *size = r->text->size();
        return r->text->data();
    }
};

// Tokens of a text as the lexer reads them.
int count_tokens(lua_State *L, const std::string &src) {
    int count = 0;
    text_reader r{&src};
    ZIO z;
    luaZ_init(L, &z, text_reader::fn, &r);
    Mbuffer buff;
    luaZ_initbuffer(L, &buff);
    struct job {
        ZIO *z;
        Mbuffer *buff;
        int *count;
    } j{&z, &buff, &count};
    // Lexing runs under luaD_rawrunprotected, so a lexical error returns here instead of ending
    // the program. The count then holds the tokens read before the error.
    luaD_rawrunprotected(
        L,
        [](lua_State *L, void *ud) {
            job *j = static_cast<job *>(ud);
            LexState ls;
            FuncState fs{};
            ls.buff = j->buff;
            // The source name and fs.h's table sit on the stack while the lexer runs, so the
            // collector sees them as in use. The two pops at the end undo these two pushes.
            TString *source = luaS_new(L, "=count");
            setsvalue(L, L->top, source);
            incr_top(L);
            luaX_setinput(L, &ls, j->z, source, zgetc(j->z));
            fs.h = luaH_new(L);
            sethvalue(L, L->top, fs.h);
            incr_top(L);
            ls.fs = &fs;
            for (luaX_next(&ls); ls.t.token != TK_EOS; luaX_next(&ls)) ++*j->count;
            L->top -= 2;
        },
        &j);
    // The buffer is made outside the protected call, so it is freed here even when lexing stopped
    // on an error.
    luaZ_freebuffer(L, &buff);
    return count;
}

// One piece of cart-like code: a function with locals, arithmetic, the
// dialect's operators, tables, strings, loops and calls.
std::string piece(int i) {
    std::string n = std::to_string(i);
    return "function update_actor_" + n + "(actor, frame_time)\n"
           "  local speed_x, speed_y = actor.speed_x * 0.92, actor.speed_y + 0.25\n"
           "  if btn(0) then speed_x -= 0.5 elseif btn(1) then speed_x += 0.5 end\n"
           "  actor.x, actor.y = mid(0, actor.x + speed_x, 120), actor.y + speed_y\n"
           "  local cell = mget(actor.x \\ 8, actor.y \\ 8) & 0x0f | (actor.flags << 2)\n"
           "  for step = 1, #actor.trail do actor.trail[step] = {x = actor.x, y = actor.y} end\n"
           "  spr(actor.sprite + (frame_time >> 2) % 4, actor.x, actor.y, 1, 1, speed_x < 0)\n"
           "  print(\"actor " + n + " at \" .. actor.x .. \",\" .. actor.y, 4, 4, 7)\n"
           "  return cell ^^ @0x5f00 ~= 0 and not actor.dead\n"
           "end\n";
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_compile [REPETITIONS]\n"
                    "  Compile time of a full-size cart, 200 repetitions by default (target under 20 ms a compile).",
                    1);
    int reps = argc > 1 ? std::atoi(argv[1]) : 200;
    lua_State *L = lua_newstate(bench_alloc, nullptr);
    if (!L) return 1;

    // Whole pieces while they fit in 8,192 tokens, short statements for the
    // rest, then blanks up to 65,535 characters. The shorthand (+=, -=)
    // is rewritten as the preprocessor would.
    std::string src;
    for (int i = 0;; i++) {
        std::string p = piece(i);
        // Rewrites " -= 0.5" and " += 0.5" as plain assignments. The replacement names speed_x,
        // the only variable piece applies those operators to, so the lexer counts the tokens the
        // compiler will see.
        for (std::string::size_type at; (at = p.find(" -= 0.5")) != std::string::npos;) p.replace(at, 7, " = speed_x - (0.5)");
        for (std::string::size_type at; (at = p.find(" += 0.5")) != std::string::npos;) p.replace(at, 7, " = speed_x + (0.5)");
        // Each round relexes everything so far plus the new piece. A piece that would take the
        // text past 8,192 tokens ends the loop without being added.
        if (count_tokens(L, src + p) > 8192) break;
        src += p;
    }
    // Fill up to exactly 8,192 tokens with short statements.
    int tokens = count_tokens(L, src);
    // The fillers cost 5, 3 and 1 tokens. With 12 tokens left, two "n=n+1 " take 10; the 2 left
    // are too few for "n=1 ", so two ";" reach exactly 8,192.
    for (; 8192 - tokens >= 5; tokens += 5) src += "n=n+1 ";
    for (; 8192 - tokens >= 3; tokens += 3) src += "n=1 ";
    for (; tokens < 8192; tokens++) src += ";";
    tokens = count_tokens(L, src);
    while (src.size() < 65535) src += src.size() % 64 == 63 ? '\n' : ' ';

    std::vector<double> times;
    // Each compile gets a fresh reader and stream.
    for (int i = 0; i < reps; i++) {
        text_reader r{&src};
        ZIO z;
        luaZ_init(L, &z, text_reader::fn, &r);
        auto t0 = std::chrono::steady_clock::now();
        int status = luaD_protectedparser(L, &z, "=cart", nullptr);
        auto t1 = std::chrono::steady_clock::now();
        if (status != LUA_OK) {
            std::printf("compile failed: %s\n", lua_tolstring(L, -1, nullptr));
            return 1;
        }
        // The parser leaves its function on the stack. Popping it and collecting frees it, so each
        // compile starts from a similar heap and stays out of the timing.
        L->top--;
        luaC_fullgc(L, 0);
        times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    // Sorting gives the minimum, median and maximum directly. With 200 runs the median is
    // times[100], the 101st smallest.
    std::sort(times.begin(), times.end());
    std::printf("cart: %zu characters, %d tokens, %d compiles\n", src.size(), tokens, reps);
    std::printf("compile: min %.3f ms, median %.3f ms, max %.3f ms (target < 20 ms)\n", times.front(),
                times[times.size() / 2], times.back());
    lua_close(L);
    return 0;
}
