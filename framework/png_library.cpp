// Opens the PNG library at run time and fills the table of its functions.
#include "framework/png_library.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <typeinfo>

#include "framework/shared_library.h"
#include "framework/worker.h"

namespace {

constexpr const char *PNG_LIBRARY_NAME = "liblodepng.so.0";

mebo_png_functions functions;
std::atomic<bool> loaded{false};

// The thread that opens the library: loading it and the C++ runtime it
// needs takes milliseconds, which the thread running a cart must not spend
// inside a frame. Under its lock: whether it was asked to.
mebo_worker loader;
bool asked = false;

// The library is built as C++: its functions go by their mangled names. The
// compiler's name for a function's type is "F", the return type, the
// parameters and "E"; the function's own name is "_Z", the length and name,
// then the parameters. Every function listed returns a builtin type, one
// letter.
template <typename F> std::string mangled_name(const char *name) {
    std::string type = typeid(F).name();
    return "_Z" + std::to_string(std::strlen(name)) + name + type.substr(2, type.size() - 3);
}

void find_functions(void *library) {
#define MEBO_PNG_FIND(name, symbol) \
    functions.name = reinterpret_cast<decltype(&::name)>(mebo_shared_library_symbol(library, PNG_LIBRARY_NAME, symbol));
#define MEBO_PNG_FIND_FUNCTION(name) MEBO_PNG_FIND(name, mangled_name<decltype(::name)>(#name).c_str())
#define MEBO_PNG_FIND_TABLE(name) MEBO_PNG_FIND(name, #name)
    MEBO_PNG_FUNCTIONS(MEBO_PNG_FIND_FUNCTION)
    MEBO_PNG_TABLES(MEBO_PNG_FIND_TABLE)
#undef MEBO_PNG_FIND_TABLE
#undef MEBO_PNG_FIND_FUNCTION
#undef MEBO_PNG_FIND
    loaded.store(true, std::memory_order_release);
}

// The loader's one job. A library that cannot be opened is left for the
// call that needs it to report: an opening ahead of need ends no run.
void open_library(std::unique_lock<std::mutex> &hold) {
    hold.unlock();
    if (void *library = mebo_try_open_shared_library(PNG_LIBRARY_NAME)) find_functions(library);
    hold.lock();
}

void ask_loader() {
    std::unique_lock<std::mutex> hold(loader.lock);
    if (asked) return;
    asked = true;
    mebo_worker_wake(loader, hold, open_library);
}

}  // namespace

void mebo_png_open_early() {
    if (!loaded.load(std::memory_order_acquire)) ask_loader();
}

void mebo_png_wait_opening() { mebo_worker_wait(loader); }

const mebo_png_functions &mebo_png() {
    if (loaded.load(std::memory_order_acquire)) return functions;
    ask_loader();
    mebo_worker_wait(loader);
    // It could not be opened: opened here again, it fails with its message.
    if (!loaded.load(std::memory_order_acquire)) find_functions(mebo_open_shared_library(PNG_LIBRARY_NAME));
    return functions;
}
