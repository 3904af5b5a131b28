#pragma once
// Helpers shared by every test program.
#include <string>

// A fresh empty folder under the system's temporary folder, removed by the
// destructor. Tests use it as the home and application-data folder.
struct test_temp_dir {
    std::string path;
    test_temp_dir();
    ~test_temp_dir();
    std::string file(const std::string &name) const { return path + "/" + name; }
};

std::string test_read_file(const std::string &path);
void test_write_file(const std::string &path, const std::string &data);
// The source tree and the build tree, as CTest passes them.
std::string test_source_dir();
std::string test_binary_dir();
