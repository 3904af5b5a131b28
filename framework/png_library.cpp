// Opens the PNG library at run time and fills the table of its functions.
#include "framework/png_library.h"

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <typeinfo>

#include "framework/shared_library.h"

namespace {

constexpr const char *PNG_LIBRARY_NAME = "liblodepng.so.0";

mebo_png_functions functions;
std::atomic<bool> loaded{false};
std::once_flag opening;

// The library is built as C++: its functions go by their mangled names. The
// compiler's name for a function's type is "F", the return type, the
// parameters and "E"; the function's own name is "_Z", the length and name,
// then the parameters. Every function listed returns a builtin type, one
// letter.
template <typename F> std::string mangled_name(const char *name) {
    std::string type = typeid(F).name();
    return "_Z" + std::to_string(std::strlen(name)) + name + type.substr(2, type.size() - 3);
}

void open_library() {
    void *library = mebo_open_shared_library(PNG_LIBRARY_NAME);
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

}  // namespace

const mebo_png_functions &mebo_png() {
    if (!loaded.load(std::memory_order_acquire)) std::call_once(opening, open_library);
    return functions;
}
