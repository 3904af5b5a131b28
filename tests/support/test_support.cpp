#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

test_temp_dir::test_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemox-test-XXXXXX").string();
    char *made = mkdtemp(pattern.data());
    path = made ? made : "";
}

test_temp_dir::~test_temp_dir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

std::string test_read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void test_write_file(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

#ifndef VEMOX_SOURCE_DIR_DEFAULT
#define VEMOX_SOURCE_DIR_DEFAULT "."
#endif
#ifndef VEMOX_BINARY_DIR_DEFAULT
#define VEMOX_BINARY_DIR_DEFAULT "."
#endif

// Every test program runs headless and knows its trees, however it is started.
static const bool test_environment_set = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    setenv("VEMOX_SOURCE_DIR", VEMOX_SOURCE_DIR_DEFAULT, 0);
    setenv("VEMOX_BINARY_DIR", VEMOX_BINARY_DIR_DEFAULT, 0);
    return true;
}();

static std::string env_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

std::string test_source_dir() { return env_or("VEMOX_SOURCE_DIR", VEMOX_SOURCE_DIR_DEFAULT); }
std::string test_binary_dir() { return env_or("VEMOX_BINARY_DIR", VEMOX_BINARY_DIR_DEFAULT); }

// Sanitizer settings for the test programs: stop at the first report, and
// leave leaks inside the system libraries SDL loads to those libraries.
extern "C" const char *__asan_default_options() { return "detect_leaks=1:halt_on_error=1"; }
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libdbus\nleak:libX11\nleak:libfontconfig\nleak:libpulse\nleak:libasound\n";
}
