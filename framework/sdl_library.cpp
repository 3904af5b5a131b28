// Opens SDL at run time and fills the table of its functions.
#include "framework/sdl_library.h"

#include <dlfcn.h>

#include <atomic>
#include <mutex>

#include "framework/shared_library.h"

namespace {

constexpr const char *SDL_LIBRARY_NAME = "libSDL2-2.0.so.0";

mebo_sdl_functions functions;
std::atomic<bool> loaded{false};
std::once_flag opening;

void open_library() {
    // Never closed: SDL keeps threads and handlers of its own until exit.
    void *library = mebo_open_shared_library(SDL_LIBRARY_NAME);
#define MEBO_SDL_FIND(name) \
    functions.name = reinterpret_cast<decltype(&::name)>(mebo_shared_library_symbol(library, SDL_LIBRARY_NAME, #name));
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
    // the start: the table is filled for it on the first question. Asked of
    // the loaded symbols, not by the library's name: that would read the
    // loader's cache and open the library's file to compare.
    static const bool linked = dlsym(RTLD_DEFAULT, "SDL_WasInit") != nullptr;
    if (linked) mebo_sdl();
    return loaded.load(std::memory_order_acquire);
}

Uint32 mebo_sdl_was_init(Uint32 flags) { return mebo_sdl_loaded() ? mebo_sdl().SDL_WasInit(flags) : 0; }

void mebo_sdl_thread_cleanup() {
    if (mebo_sdl_loaded()) mebo_sdl().SDL_TLSCleanup();
}
