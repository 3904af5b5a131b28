// Opens SDL at run time and fills the table of its functions.
#include "framework/sdl_library.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "framework/mebo.h"

namespace {

constexpr const char *SDL_LIBRARY_NAME = "libSDL2-2.0.so.0";

mebo_sdl_functions functions;
std::atomic<bool> loaded{false};
std::once_flag opening;

[[noreturn]] void fail(const char *what) {
    std::printf("couldn't load %s: %s\n", SDL_LIBRARY_NAME, what ? what : "unknown error");
    std::fflush(stdout);
    mebo_debugf("couldn't load %s: %s\n", SDL_LIBRARY_NAME, what ? what : "unknown error");
    std::exit(1);
}

void open_library() {
    // Never closed: SDL keeps threads and handlers of its own until exit.
    void *library = dlopen(SDL_LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
    if (!library) fail(dlerror());
#define MEBO_SDL_FIND(name)                                                   \
    functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (!functions.name) fail("no " #name);
    MEBO_SDL_FUNCTIONS(MEBO_SDL_FIND)
#undef MEBO_SDL_FIND
    loaded.store(true, std::memory_order_release);
}

}  // namespace

const mebo_sdl_functions &mebo_sdl() {
    if (!loaded.load(std::memory_order_acquire)) std::call_once(opening, open_library);
    return functions;
}

bool mebo_sdl_loaded() {
    // A program linked with SDL (a test that drives it itself) has it from
    // the start: the table is filled for it on the first question.
    static const bool linked = dlopen(SDL_LIBRARY_NAME, RTLD_LAZY | RTLD_NOLOAD) != nullptr;
    if (linked) mebo_sdl();
    return loaded.load(std::memory_order_acquire);
}

Uint32 mebo_sdl_was_init(Uint32 flags) { return mebo_sdl_loaded() ? mebo_sdl().SDL_WasInit(flags) : 0; }

void mebo_sdl_thread_cleanup() {
    if (mebo_sdl_loaded()) mebo_sdl().SDL_TLSCleanup();
}
