// Who loads the picture library, and when: a cart whose code calls a
// function that may read a picture has it loaded by a thread of its own as
// the cart starts, a cart that reaches a picture by a name made at run time
// waits for that thread, and the thread running a cart never loads it; a
// cart that calls no such function never loads it, whatever its comments,
// strings and longer names hold, and however many cart pictures it writes.
// Each case runs in a process of its own, one that has not loaded the
// library yet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "framework/shared_library.h"
#include "shell/headless.h"
#include "shell/headless_fixture.h"
#include "support/test_support.h"

namespace {

constexpr const char *PICTURE_LIBRARY = "liblodepng";

struct openings {
    std::mutex lock;
    std::thread::id cart_thread;
    int by_cart_thread = 0, elsewhere = 0;
};
openings opened;

void count_opening(const char *name) {
    if (!std::strstr(name, PICTURE_LIBRARY)) return;
    std::lock_guard<std::mutex> hold(opened.lock);
    (std::this_thread::get_id() == opened.cart_thread ? opened.by_cart_thread : opened.elsewhere)++;
}

int opened_elsewhere() {
    std::lock_guard<std::mutex> hold(opened.lock);
    return opened.elsewhere;
}

struct picture_library : headless_test {};

struct library_case {
    const char *what, *code;
    bool opened_as_it_starts;  // by the end of the cart's first frame, without another
    int openings;              // by the end of the run, none of them on the cart's thread
};

// The case's run, in a child process; a failure is said on standard error.
bool run_case(const library_case &c) {
    opened.cart_thread = std::this_thread::get_id();
    mebo_shared_library_hook = count_opening;
    test_temp_dir dir;
    std::string cart = dir.file("pictures.vx");
    test_write_file(cart, test_cart_text(c.code));
    headless_run_options options = {cart.c_str(), nullptr};
    if (headless_run_start(options) != 0) {
        std::fprintf(stderr, "the cart did not start\n");
        return false;
    }
    headless_run_frame(0);  // the cart starts
    bool ok = true;
    if (c.opened_as_it_starts) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (opened_elsewhere() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (opened_elsewhere() == 0) {
            std::fprintf(stderr, "not opened as the cart started\n");
            ok = false;
        }
    }
    for (int f = 0; f < 10 && !headless_run_ended(); f++) headless_run_frame(0);
    bool failed = headless_run_failed() || headless_run_ended();
    headless_run_finish();
    std::lock_guard<std::mutex> hold(opened.lock);
    if (failed || opened.by_cart_thread != 0 || opened.elsewhere != c.openings) {
        std::fprintf(stderr, "stopped: %d; opened by the cart's thread %d times, elsewhere %d\n", failed,
                     opened.by_cart_thread, opened.elsewhere);
        ok = false;
    }
    return ok;
}

}  // namespace

TEST_F(picture_library, IsLoadedOffTheCartsThreadAndOnlyForCartsThatMayReadPictures) {
    // A fresh process is the program started again, which an emulator's
    // children cannot be.
    if (!test_emulator().empty()) GTEST_SKIP() << "under an emulator";
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const library_case cases[] = {
        {"the names in a comment, a string and longer names",
         "-- important: save the level, load it back\n"
         "function load_level() return 'reload' end"
         " function _update() f=(f or 0)+1 saveitem=load_level() cstores=f export_all=1 end",
         false, 0},
        {"reloads and stores of the cart's own memory",
         "function _update() f=(f or 0)+1 reload(0x2000,0x2000,0x1000) cstore(0,0,16) reload() end", false, 0},
        {"a save to a picture in a later frame",
         "function _update() f=(f or 0)+1 if f==5 then save('s.vx.png') end end", false, 0},
        {"a label taken and a picture saved", "function _update() extcmd('label') save('l.vx.png') end", false, 0},
        {"a reload of a missing picture cart",
         "function _update() f=(f or 0)+1 if f==3 then reload(0,0,16,'x.vx.png') end end", true, 1},
        {"a picture cart stored and read back",
         "function _update() f=(f or 0)+1 if f==3 then cstore(0,0,16,'p.vx.png') reload(0,0,16,'p.vx.png') end end",
         true, 1},
        {"info after a save to a picture",
         "function _update() f=(f or 0)+1 if f==3 then save('i.vx.png') info() end end", true, 1},
        // (A cart picture is written without the library; read, it needs it.)
        {"a call named at run time",
         "function _update() f=(f or 0)+1 if f==3 then _ENV['cs'..'tore'](0,0,16,'p.vx.png')"
         " _ENV['rel'..'oad'](0,0,16,'p.vx.png') end end",
         false, 1},
        {"no picture call", "function _update() f=(f or 0)+1 print(f) end", false, 0},
    };
    for (const library_case &c : cases) EXPECT_EXIT(_exit(run_case(c) ? 0 : 1), testing::ExitedWithCode(0), "") << c.what;
}
