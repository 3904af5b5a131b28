/*
 * Opens shared libraries with dlopen and looks up their symbols, passing each name to the optional
 * hook before opening; the fatal variants report through fail, which prints, logs and exits.
 */
#include "framework/shared_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "framework/mebo.h"

namespace {

[[noreturn]] void fail(const char *name, const char *what) {
    std::printf("couldn't load %s: %s\n", name, what ? what : "unknown error");
    std::fflush(stdout);
    mebo_debugf("couldn't load %s: %s\n", name, what ? what : "unknown error");
    std::exit(1);
}

}  // namespace

void (*mebo_shared_library_hook)(const char *name) = nullptr;

void *mebo_try_open_shared_library(const char *name) {
    if (mebo_shared_library_hook) mebo_shared_library_hook(name);
    // RTLD_NOW resolves the library's symbols here, so a missing dependency fails at opening
    // rather than at a later call.
    return dlopen(name, RTLD_NOW | RTLD_LOCAL);
}

void *mebo_open_shared_library(const char *name) {
    void *library = mebo_try_open_shared_library(name);
    if (!library) fail(name, dlerror());
    return library;
}

void *mebo_shared_library_symbol(void *library, const char *name, const char *symbol) {
    void *address = dlsym(library, symbol);
    if (!address) fail(name, ("no " + std::string(symbol)).c_str());
    return address;
}
