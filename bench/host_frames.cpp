// Frames of host work: carts that loop on one kind of host work, on every
// kind in one frame, and on each call at its dearest input, run as vxrun
// runs them (unpaced, so a frame's time is its work; what they print goes to
// a pipe), and each dear call once a frame's budget is nearly spent. Each
// row gives the median and the longest of the frames that run the cart's
// slice (not those of its setup, nor those the player holds the cart after a
// cart swap), in wall time and in the main thread's processor time (disk
// waits are in the first only): host work is paid at its share of a frame,
// so no frame should hold much more than an update's free share and a
// budget's worth of it (10 ms here) and the script around it, and no call
// more than a third of a frame past it. Then the shapes of ordinary carts:
// what stat(1) reads beside ten log lines a frame, what time() reads after
// 50 cstore calls in a cart's top-level code, and in how many frames a cart
// of 60 reloads a frame reaches its error at frame 450. Run by hand on a
// release build; a word given keeps the rows whose name holds it.
#include <fcntl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench_cart.h"
#include "bench_program.h"
#include "cart/cart.h"
#include "cart/png.h"
#include "cart/text.h"
#include "cart/working_state.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/p_common.h"
#include "lua/lua.h"
#include "shell/headless.h"

namespace {

// Letters of a comment after the code.
enum letters_kind {
    LETTERS_AB,        // random a and b
    LETTERS_PERIODIC,  // random a to h repeating every 40,000
};

struct hostile_cart {
    const char *name;
    const char *code;
    int letter_bytes = 0;  // a comment of letters after the code, up to this size
    letters_kind letters = LETTERS_AB;
    // A picture cart of the cart's own code put in the cstore folder before
    // the first frame, under this name.
    const char *cstore_picture = nullptr;
    // Two files of 16 MiB put there too: big.vx, a text cart whose gfx
    // section runs on, and noise.vx, random bytes.
    bool big_cstore_files = false;
};

// A cart whose code sets `ready` once its setup is done is timed from
// then on.
constexpr const char *READY = "ready";

// Each loops for ever in _update on its work: frames end by the budget.
const hostile_cart hostile_carts[] = {
    {"reload of a cart file",
     "for a=0,0x42ff do poke(a,a*7) end cstore(0,0,0x4300,'full.vx')"
     " function _update() while true do reload(0,0,16,'full.vx') end end"},
    {"reload of a picture cart",
     "for a=0,0x42ff do poke(a,a*7) end cstore(0,0,0x4300,'full.vx.png')"
     " function _update() while true do reload(0,0,16,'full.vx.png') end end"},
    {"cstore of a cart file", "function _update() while true do cstore(0,0,16,'b.vx') end end"},
    {"cstore of a picture cart", "function _update() while true do cstore(0,0,0x4300,'b.vx.png') end end"},
    {"mkdir", "function _update() while true do mkdir('x') end end"},
    {"mkdir of a deep path",
     "p='a' function _update() while true do mkdir(p) p=p..'/a' if #p>500 then p='a' end end end"},
    {"cd", "mkdir('x') function _update() while true do cd('/x') end end"},
    {"ls of 600 carts",
     "for i=1,600 do cstore(0,0,16,'e'..i..'.vx') end ready=1 function _update() while true do ls() end end"},
    {"printh to a log", "function _update() while true do printh('a line of a log','log') end end"},
    {"printh rewriting a log", "function _update() while true do printh('score 12345','ow',true) end end"},
    {"printh rewriting a log of 16 MiB",
     "s='abcdefgh' for i=1,21 do s=s..s end s=sub(s,2) ready=1"
     " function _update() while true do printh(s,'ow16',true) end end"},
    {"reload of files of 16 MiB",
     "function _update() while true do reload(0,0,16,'big.vx') reload(0,0,16,'noise.vx') end end", 0, LETTERS_AB,
     nullptr, true},
    {"printh of 64 KiB to a log",
     "s='abcdefgh' for i=1,13 do s=s..s end function _update() while true do printh(s,'big') end end"},
    {"printh to standard output", "function _update() while true do printh('score 12345') end end"},
    {"printh of 24 MiB to the clipboard",
     "s='abcdefgh' for i=1,20 do s=s..s end s=s..s..s function _update() while true do printh(s,'@clip') end end"},
    {"extcmd label", "function _update() while true do extcmd('label') end end"},
    {"serial text of 4 KiB", "s='' for i=1,1365 do s=s..'a:1' end function _update() while true do serial(1,s) end end"},
    {"coresume of a failing coroutine",
     "function f() error('x') end function _update() while true do coresume(cocreate(f)) end end"},
    {"setmetatable behind 20,000 tables",
     "gc={__gc=function() end} new={} for i=1,20000 do new[i]={} end"
     " function _update() while true do setmetatable({},gc) local t={} for i=1,20 do new[#new+1]={} end"
     " setmetatable(new[1],gc) new[1]={} end end"},
    {"info of 64 KB of letters a and b", "function _update() while true do info() end end", 64000},
    {"save of 64 KB of letters a and b", "function _update() while true do save() end end", 64000},
    {"every kind in one frame",
     "mkdir('x') s='' for i=1,1365 do s=s..'a:1' end function f() error('x') end"
     " function _update() while true do reload(0,0,16,'b.vx') cstore(0,0,16,'b.vx') mkdir('x') cd('/x') cd('/')"
     " ls() printh('a line','log') printh('a line') extcmd('label') serial(1,s) coresume(cocreate(f)) info() end"
     " end",
     8000},
    // Each dear call once its frame's budget is nearly spent.
    {"save to a picture after a full frame",
     "function _update() while stat(1)<0.97 do mkdir('d') end save('sv.vx.png') end", 62000},
    {"cstore to a picture after a full frame",
     "function _update() while stat(1)<0.97 do mkdir('d') end cstore(0,0,0x4300,'p.vx.png') end", 62000,
     LETTERS_AB, "p.vx.png"},
    {"info of a period of 40,000 after a full frame",
     "function _update() while stat(1)<0.97 do mkdir('d') end info() end", 64000, LETTERS_PERIODIC},
    {"printh of 16 MiB to standard output",
     "s='abcdefgh' for i=1,21 do s=s..s end ready=1 function _update() printh(s) end"},
    {"printh of 16 MiB of glyphs to standard output",
     "s=chr(135) for i=1,24 do s=s..s end ready=1 function _update() printh(s) end"},
};

// A cart of `code` and a comment of letters up to `letter_bytes`.
bool write_cart(const std::string &path, const char *code, int letter_bytes, letters_kind letters = LETTERS_AB) {
    if (!write_bench_cart(path, code, 0)) return false;
    if (letter_bytes == 0) return true;
    FILE *f = std::fopen(path.c_str(), "a");
    if (!f) return false;
    std::fputs("--", f);
    unsigned seed = 1;
    std::string period;
    for (int i = 0; i < letter_bytes; i++) {
        seed = seed * 1103515245 + 12345;
        if (letters == LETTERS_AB) {
            std::fputc((seed >> 16) & 1 ? 'a' : 'b', f);
        } else {
            if (period.size() < 40000) period += static_cast<char>('a' + ((seed >> 16) & 7));
            std::fputc(period[i % 40000], f);
        }
    }
    std::fputc('\n', f);
    return std::fclose(f) == 0;
}

// The cart at `path` as a picture cart in the cstore folder of the run.
bool put_cstore_picture(const std::string &path, const char *name) {
    vemox_cart *cart = mebo_load_vemox_cart(path.c_str());
    if (!cart) return false;
    char folder[MEBO_PATH_MAX], file[MEBO_PATH_MAX];
    mebo_prefix_with_appdata_path("cstore", folder);
    mebo_mkdir(folder);
    mebo_prefix_with_appdata_path((std::string("cstore/") + name).c_str(), file);
    bool saved = save_vemox_cart_png(cart, file) == 0;
    mebo_destroy_vemox_cart(cart);
    return saved;
}

// The two files of 16 MiB of big_cstore_files in the cstore folder of the run.
bool put_big_cstore_files() {
    char folder[MEBO_PATH_MAX];
    mebo_prefix_with_appdata_path("cstore", folder);
    mebo_mkdir(folder);
    constexpr long SIZE = 16L << 20;
    for (const char *name : {"big.vx", "noise.vx"}) {
        std::string file = std::string(folder) + "/" + name;
        FILE *f = std::fopen(file.c_str(), "w");
        if (!f) return false;
        unsigned seed = 7;
        long at = 0;
        if (!std::strcmp(name, "big.vx")) at = std::fprintf(f, "vemo-x cartridge // https://vemox.invalid\nversion 29\n__gfx__\n");
        for (; at < SIZE; at++) {
            seed = seed * 1103515245 + 12345;
            int c = (seed >> 16) & 255;
            if (name[0] == 'b') c = (at & 127) == 127 ? '\n' : "0123456789abcdef"[c & 15];
            std::fputc(c, f);
        }
        if (std::fclose(f) != 0) return false;
    }
    return true;
}

// Whether the cart's global `name` holds a true value.
bool global_set(const char *name) {
    lua_State *L = pstate.L0;
    if (!L) return false;
    lua_getglobal(L, name);
    bool set = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return set;
}

// What the carts print goes to a pipe that a thread of its own empties, as
// a cart's output piped to another program does: standard output keeps the
// table.
struct quiet_stdout {
    int kept = -1;
    std::thread reader;
    quiet_stdout() {
        std::fflush(stdout);
        int ends[2];
        if (pipe(ends) != 0) return;
        kept = dup(STDOUT_FILENO);
        dup2(ends[1], STDOUT_FILENO);
        close(ends[1]);
        reader = std::thread([from = ends[0]] {
            char bytes[65536];
            while (read(from, bytes, sizeof bytes) > 0) {
            }
            close(from);
        });
    }
    ~quiet_stdout() {
        if (kept < 0) return;
        std::fflush(stdout);
        dup2(kept, STDOUT_FILENO);  // the pipe's last writer closed: its reader ends
        close(kept);
        reader.join();
    }
};

double global_number(const char *name) {
    lua_State *L = pstate.L0;
    if (!L) return -1;
    lua_getglobal(L, name);
    double v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) / 65536.0 : -1;
    lua_pop(L, 1);
    return v;
}

struct frame_times {
    bool ran = false;
    double median_ms = 0, longest_ms = 0;          // wall time
    double median_cpu_ms = 0, longest_cpu_ms = 0;  // the thread's processor time
};

double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Whether the next frame runs the cart's slice: after a cart swap the player
// holds the cart for some updates, frames that do no work of the cart.
bool next_frame_runs_the_cart() { return wcart.busy_ticks == 0 && pstate.download_state == 0; }

// Times `frames` frames that run the cart's slice, after its setup (a cart
// that sets `ready`) and `warmup` frames, one by one.
frame_times time_frames(const hostile_cart &cart, const std::string &path, int warmup, int frames) {
    frame_times result;
    quiet_stdout quiet;
    headless_run_options options = {path.c_str(), nullptr};
    if (headless_run_start(options) != 0) return result;
    if ((cart.cstore_picture && !put_cstore_picture(path, cart.cstore_picture)) ||
        (cart.big_cstore_files && !put_big_cstore_files())) {
        headless_run_finish();
        return result;
    }
    if (std::strstr(cart.code, READY))
        for (int i = 0; i < 100000 && !global_set(READY) && !headless_run_ended(); i++) headless_run_frame(0);
    for (int i = 0; i < warmup; i++) headless_run_frame(0);
    std::vector<double> ms, cpu_ms;
    for (int i = 0; (int)ms.size() < frames && i < 100 * frames && !headless_run_ended(); i++) {
        if (!next_frame_runs_the_cart()) {
            headless_run_frame(0);
            continue;
        }
        auto start = std::chrono::steady_clock::now();
        double cpu_start = thread_cpu_ms();
        headless_run_frame(0);
        cpu_ms.push_back(thread_cpu_ms() - cpu_start);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    result.ran = !headless_run_ended() && !ms.empty();
    headless_run_finish();
    if (!result.ran) return result;
    std::sort(ms.begin(), ms.end());
    std::sort(cpu_ms.begin(), cpu_ms.end());
    result.median_ms = ms[ms.size() / 2];
    result.longest_ms = ms.back();
    result.median_cpu_ms = cpu_ms[cpu_ms.size() / 2];
    result.longest_cpu_ms = cpu_ms.back();
    return result;
}

// Runs frames until the cart ends or `most` frames have run; the frames run.
int frames_to_end(const std::string &path, int most, const char *global, double *value) {
    quiet_stdout quiet;
    headless_run_options options = {path.c_str(), nullptr};
    if (headless_run_start(options) != 0) return -1;
    int frames = 0;
    for (; frames < most && !headless_run_ended(); frames++) {
        headless_run_frame(0);
        if (global) *value = std::max(*value, global_number(global));
    }
    headless_run_finish();
    return frames;
}

bool wanted(int argc, char **argv, const char *name) { return argc < 2 || std::strstr(name, argv[1]); }

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_host_frames [WORD]\nRuns the carts whose name holds WORD (all without one) and prints "
                    "each one's median and longest frame.",
                    1);
    std::string folder = bench_scratch_folder("bench_host_frames");
    if (folder.empty()) return 1;
    std::string path = folder + "/cart.vx";
    std::printf("%-36s %10s %10s %10s %10s\n", "cart", "median ms", "longest ms", "median cpu", "longest cpu");
    for (const hostile_cart &cart : hostile_carts) {
        if (!wanted(argc, argv, cart.name)) continue;
        if (!write_cart(path, cart.code, cart.letter_bytes, cart.letters)) return 1;
        frame_times t = time_frames(cart, path, 5, 60);
        if (!t.ran) std::printf("%-36s did not keep running\n", cart.name);
        else
            std::printf("%-36s %10.2f %10.2f %10.2f %10.2f\n", cart.name, t.median_ms, t.longest_ms, t.median_cpu_ms,
                        t.longest_cpu_ms);
        std::fflush(stdout);
    }
    if (wanted(argc, argv, "printh of 24 MiB to the clipboard")) {
        // The process's peak: the clipboard's own when its row runs alone.
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        std::printf("peak resident %.1f MB (the clipboard's alone: bench_host_frames clipboard)\n",
                    usage.ru_maxrss / 1024.0);
    }
    if (wanted(argc, argv, "ten log lines a frame")) {
        write_cart(path,
                   "function _update() for i=1,10 do printh('line '..i,'lg') end s1=stat(1)"
                   " f=(f or 0)+1 if f==120 then stop() end end",
                   0);
        double most = 0;
        frames_to_end(path, 200, "s1", &most);
        std::printf("ten log lines a frame: stat(1) at most %.3f\n", most);
    }
    if (wanted(argc, argv, "50 cstore calls at the top level")) {
        write_cart(path, "for i=1,50 do cstore(0,0,16,'c'..i..'.vx') end done=time()", 0);
        double done = -1;
        int frames = frames_to_end(path, 2000, "done", &done);
        std::printf("50 cstore calls at the top level: time() %.3f after them, %d frames\n", done, frames);
    }
    if (wanted(argc, argv, "60 reloads a frame")) {
        write_cart(path,
                   "cstore(0,0,0x4300,'d.vx') f=0"
                   " function _update() for i=1,60 do reload(0,0,1,'d.vx') end f+=1 if f==450 then x.y=1 end end",
                   0);
        int frames = frames_to_end(path, 20000, nullptr, nullptr);
        std::printf("60 reloads a frame, an error at frame 450: %d frames (%.1f s at 30 fps)\n", frames, frames / 30.0);
    }
    std::remove(path.c_str());
    rmdir(folder.c_str());
    return 0;
}
