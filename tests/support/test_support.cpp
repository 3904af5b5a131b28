#include "support/test_support.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "framework/disk.h"
#include "framework/replace_file.h"
#include "lua/lcstack.h"

test_temp_dir::test_temp_dir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vemox-test-XXXXXX").string();
    char *made = mkdtemp(pattern.data());
    path = made ? made : "";
}

test_temp_dir::~test_temp_dir() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
}

test_env_var::test_env_var(const char *name, const char *value) : name(name) {
    const char *now = std::getenv(name);
    was_set = now != nullptr;
    if (now) saved = now;
    if (value) setenv(name, value, 1);
    else unsetenv(name);
}

test_env_var::~test_env_var() {
    if (was_set) setenv(name.c_str(), saved.c_str(), 1);
    else unsetenv(name.c_str());
}

test_full_disk::test_full_disk(long long bytes) {
    struct rlimit limit;
    getrlimit(RLIMIT_FSIZE, &limit);
    soft = (long long)limit.rlim_cur;
    hard = (long long)limit.rlim_max;
    // The write fails instead of ending the program.
    saved_handler = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = (rlim_t)bytes;
    EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
}

test_full_disk::~test_full_disk() {
    struct rlimit limit = {(rlim_t)soft, (rlim_t)hard};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, saved_handler);
}

namespace {
struct write_states {
    const test_write_state_check *check;
    std::string last_target;
    int target_writes = 0;
};
write_states *states_seen;

bool file_there(const char *path) {
    struct stat st;
    return lstat(path, &st) == 0;
}

void state_at(const replace_step &step) {
    write_states &seen = *states_seen;
    seen.last_target = step.target;
    std::string target = file_there(step.target) ? test_read_file(step.target) : std::string();
    std::string copy = step.copy ? test_read_file(step.copy) : std::string();
    const std::string *kept = step.copy ? &copy : nullptr;
    if (!step.file || std::strcmp(step.file, step.target) != 0) {
        // A write to a file not yet the copy changes nothing a reader sees.
        (*seen.check)(target, kept);
        return;
    }
    seen.target_writes++;
    for (size_t n = 0; n <= step.size; n++) {
        if (n > 1 && n % 256 != 0 && n + 1 < step.size) continue;
        std::string part = target;
        size_t end = (size_t)step.offset + n;
        if (part.size() < end) part.resize(end);
        part.replace((size_t)step.offset, n, (const char *)step.data, n);
        (*seen.check)(part, kept);
    }
}
}  // namespace

int test_each_state_of_write(const std::function<void()> &write, const test_write_state_check &check) {
    write_states seen;
    seen.check = &check;
    states_seen = &seen;
    mebo_replace_step_hook = state_at;
    write();
    mebo_replace_step_hook = nullptr;
    states_seen = nullptr;
    if (!seen.last_target.empty()) check(test_read_file(seen.last_target), nullptr);
    return seen.target_writes;
}

int test_each_state_of_write_in_place(const std::string &path, const std::function<void()> &write,
                                      const test_write_state_check &check) {
    std::string folder = path.substr(0, path.rfind('/'));
    struct stat st;
    if (stat(folder.c_str(), &st) != 0 || chmod(folder.c_str(), st.st_mode & 0555) != 0) return 0;
    int writes = test_each_state_of_write(write, check);
    chmod(folder.c_str(), st.st_mode & 07777);
    return writes;
}

bool test_copy_finishes_as(const std::string *copy, const std::string &text) {
    return copy && copy->size() > text.size() && copy->compare(copy->size() - text.size(), text.size(), text) == 0;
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

std::string test_cart_text(const std::string &code) {
    return "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n" + code + "\n";
}

#ifndef VEMOX_SOURCE_DIR_DEFAULT
#define VEMOX_SOURCE_DIR_DEFAULT "."
#endif
#ifndef VEMOX_EMULATOR_DEFAULT
#define VEMOX_EMULATOR_DEFAULT ""
#endif
#ifndef VEMOX_BINARY_DIR_DEFAULT
#define VEMOX_BINARY_DIR_DEFAULT "."
#endif

namespace {
// A folder that lives as long as the test program; a forked child leaves it
// to its parent.
struct program_folder {
    test_temp_dir dir;
    pid_t owner = getpid();
    ~program_folder() {
        if (getpid() != owner) dir.path.clear();
    }
};
}  // namespace

// Every test program runs headless and knows its trees, however it is
// started. It has a home of its own, so that nothing a test or a program it
// starts writes under the home (the player's data folder, the desktop,
// caches of the libraries) reaches the user's.
static const bool test_environment_set = [] {
    static program_folder home;
    if (home.dir.path.empty()) {
        std::perror("test home");
        std::exit(1);
    }
    setenv("HOME", home.dir.path.c_str(), 1);
    // Set, not left to default: a library whose variable is unset may look
    // the home up in the password database (the graphics driver's shader
    // cache does), past HOME.
    for (auto [name, folder] : {std::pair{"XDG_CONFIG_HOME", "/.config"}, {"XDG_CACHE_HOME", "/.cache"},
                                {"XDG_DATA_HOME", "/.local/share"}, {"XDG_STATE_HOME", "/.local/state"}})
        setenv(name, (home.dir.path + folder).c_str(), 1);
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
std::string test_emulator() {
    std::string emulator = env_or("VEMOX_EMULATOR", VEMOX_EMULATOR_DEFAULT);
    return emulator.empty() ? emulator : emulator + " ";
}

// Sanitizer settings for the test programs: stop at the first report, and
// leave leaks inside the system libraries SDL loads to those libraries.
extern "C" const char *__asan_default_options() { return "detect_leaks=1:halt_on_error=1"; }
extern "C" const char *__ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
extern "C" const char *__lsan_default_suppressions() {
    return "leak:libSDL2\nleak:libdbus\nleak:libX11\nleak:libfontconfig\nleak:libpulse\nleak:libasound\n";
}
// A test that forks the program to kill it in the midst of a write lets the
// child start the syncing thread, as the player would.
extern "C" const char *__tsan_default_options() { return "die_after_fork=0"; }

namespace {

// Deflate packs fields from the low bit up and Huffman codes from their
// first bit on.
struct bit_packer {
    std::string out;
    unsigned acc = 0;
    int count = 0;
    void bit(unsigned b) {
        acc |= (b & 1) << count;
        if (++count == 8) {
            out += (char)acc;
            acc = 0;
            count = 0;
        }
    }
    void field(unsigned value, int bits) {
        for (int i = 0; i < bits; i++) bit(value >> i);
    }
    void code(unsigned value, int bits) {
        for (int i = bits - 1; i >= 0; i--) bit(value >> i);
    }
    void flush() {
        while (count) bit(0);
    }
};

// One dynamic block whose only symbols are literal 0 (code 10), end (11),
// length 258 (0) and distance 1 (0): every match costs two bits.
std::string deflate_zeros(uint64_t n) {
    bit_packer p;
    p.field(1, 1);   // last block
    p.field(2, 2);   // dynamic codes
    p.field(29, 5);  // 286 literal/length lengths
    p.field(1, 5);   // 2 distance lengths
    p.field(14, 4);  // 18 code-length lengths
    // Code-length alphabet: 0, 1, 2 and 18 (run of zeros), two bits each.
    const int order[18] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1};
    for (int sym : order) p.field(sym == 0 || sym == 1 || sym == 2 || sym == 18 ? 2 : 0, 3);
    const unsigned len1 = 1, len2 = 2, zeros = 3;  // their canonical codes; 0 is 00
    p.code(len2, 2);                                // literal 0
    p.code(zeros, 2), p.field(127, 7);              // literals 1-138
    p.code(zeros, 2), p.field(106, 7);              // literals 139-255
    p.code(len2, 2);                                // end of block
    p.code(zeros, 2), p.field(17, 7);               // lengths 257-284
    p.code(len1, 2);                                // length 258
    p.code(len1, 2), p.code(len1, 2);               // distances 1 and 2
    if (n > 0) p.code(2, 2), n--;                   // a literal 0 to copy from
    for (; n >= 258; n -= 258) p.code(0, 1), p.code(0, 1);
    for (; n > 0; n--) p.code(2, 2);
    p.code(3, 2);
    p.flush();
    return p.out;
}

uint32_t crc32_of(const std::string &bytes) {
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c ^= b;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

std::string be32(uint32_t v) {
    return {(char)(v >> 24), (char)(v >> 16), (char)(v >> 8), (char)v};
}

std::string png_chunk(const char *type, const std::string &data) {
    std::string body = type + data;
    return be32((uint32_t)data.size()) + body + be32(crc32_of(body));
}

}  // namespace

// A zlib stream of n zeros.
static std::string zlib_zeros(uint64_t n) {
    // Adler-32 of zeros: the first sum stays 1, the second counts bytes.
    return "\x78\x01" + deflate_zeros(n) + be32((uint32_t)(n % 65521) << 16 | 1);
}

std::string test_inflating_png(unsigned w, unsigned h, uint64_t expanded) {
    std::string ihdr = be32(w) + be32(h) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", zlib_zeros(expanded)) +
           png_chunk("IEND", "");
}

std::string test_png_with_text(const std::string &png, int chunks, uint64_t inflated) {
    const size_t after_header = 8 + 12 + 13;  // signature, IHDR
    std::string text = zlib_zeros(inflated), added;
    for (int i = 0; i < chunks; i++) {
        std::string key = "note" + std::to_string(i);
        added += i % 2 ? png_chunk("iTXt", key + std::string("\0\1\0\0\0", 5) + text)
                       : png_chunk("zTXt", key + std::string("\0\0", 2) + text);
    }
    return png.substr(0, after_header) + added + png.substr(after_header);
}

static long long status_kib(const char *key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    size_t n = std::strlen(key);
    while (std::getline(in, line))
        if (line.compare(0, n, key) == 0) return std::atoll(line.c_str() + n);
    return -1;
}

test_cost test_measure(const std::function<void()> &f) {
    std::ofstream reset("/proc/self/clear_refs");
    reset << "5";
    reset.close();
    long long before = status_kib("VmRSS:");
    bool peak_reset = reset && before >= 0 && status_kib("VmHWM:") <= before + 1024;
    std::clock_t start = std::clock();
    f();
    double seconds = (double)(std::clock() - start) / CLOCKS_PER_SEC;
    return {peak_reset ? (status_kib("VmHWM:") - before) * 1024 : -1, seconds};
}

// The tests run on a stack that holds the interpreter's deepest native
// nesting in every build, as the script hosts do.
int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    int result = 1;
    lua_run_with_cstack([](void *r) { *static_cast<int *>(r) = RUN_ALL_TESTS(); }, &result);
    return result;
}
