#pragma once
// Helpers shared by every test program.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// A fresh empty folder under the system's temporary folder, removed by the
// destructor. Tests use it as the home and application-data folder.
struct test_temp_dir {
    std::string path;
    test_temp_dir();
    ~test_temp_dir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

// Sets an environment variable (a null value removes it) until the end of
// the scope, then puts back what was there.
struct test_env_var {
    std::string name, saved;
    bool was_set;
    test_env_var(const char *name, const char *value);
    ~test_env_var();
};

// A disk that is full past `bytes` for this process until the end of the
// scope: a write past that offset of any file fails (EFBIG), as on a full
// disk, whoever runs the test (a read-only folder does not stop root).
struct test_full_disk {
    long long soft, hard;
    void (*saved_handler)(int);
    explicit test_full_disk(long long bytes);
    ~test_full_disk();
};

std::string test_read_file(const std::string &path);
void test_write_file(const std::string &path, const std::string &data);
// What a file written whole holds when a kill stops its write: its
// contents, and those of the copy kept while it is written in place (null
// when there is none).
using test_write_state_check = std::function<void(const std::string &file, const std::string *copy)>;
// Whether a kept copy (null for none) finishes its write with text: it
// ends with it, after a head that names the file.
bool test_copy_finishes_as(const std::string *copy, const std::string &text);
// Calls `check` with every state a kill could leave the file `write`
// writes whole in: after each step, and in the midst of each write (its
// first bytes written: 1, every 256th and all but the last), the finished
// file last. The number of writes to the file itself (in place).
int test_each_state_of_write(const std::function<void()> &write, const test_write_state_check &check);
// The same with the file at path kept written in place: `write` rewrites
// it while its folder takes no new file (its write bits off).
int test_each_state_of_write_in_place(const std::string &path, const std::function<void()> &write,
                                      const test_write_state_check &check);
// A text cart holding only this code.
std::string test_cart_text(const std::string &code);
// The source tree and the build tree, as CTest passes them.
std::string test_source_dir();
std::string test_binary_dir();
// What goes before a built program in a command line: the emulator that
// runs a cross build's programs and a space, or nothing.
std::string test_emulator();

// A PNG of w x h RGBA pixels whose image data inflates to `expanded` zero
// bytes (about a thousand to one). With expanded = h * (1 + 4 * w) it is an
// ordinary transparent picture; larger, it asks its reader for far more
// memory than its header allows.
std::string test_inflating_png(unsigned w, unsigned h, uint64_t expanded);
// The PNG file `png` with `chunks` compressed text chunks (zTXt and iTXt in
// turn) after its header, each inflating to `inflated` zero bytes.
std::string test_png_with_text(const std::string &png, int chunks, uint64_t inflated);

// What running f cost: the growth of the process's peak resident memory in
// bytes (-1 when the system cannot reset the peak) and the processor time.
struct test_cost {
    long long peak_growth;
    double cpu_seconds;
};
test_cost test_measure(const std::function<void()> &f);
