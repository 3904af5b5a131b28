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

static std::string env_or(const char *name, const char *fallback) {
    const char *v = std::getenv(name);
    return v ? v : fallback;
}

std::string test_source_dir() { return env_or("VEMOX_SOURCE_DIR", "."); }
std::string test_binary_dir() { return env_or("VEMOX_BINARY_DIR", "."); }
