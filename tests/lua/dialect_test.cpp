// Programs whose results differ from the stock language on purpose (they
// stay out of the differential corpus): fixed-point division, modulo by
// negatives and powers, and the library functions that see raw values or
// take their arguments in the console's order.
#include <gtest/gtest.h>

#include "lib_fixture.h"
#include "support/test_support.h"

namespace {

TEST(Dialect, ExpectedOutputs) {
    lib_state s;
    const struct {
        const char *code;
        const char *result;
    } cases[] = {
        {"return 7 / 2, -7 / 2, 1 / 3, 0.5 / 0.25", "3.5\t-3.5\t0.3333\t2"},
        {"return 1 / 0, -1 / 0", "32768\t-32768"},
        {"return string.format('%d %d', 1 / 0, -1 / 0)", "2147483647 -2147483647"},
        {"return 5 % 3, -5 % 3, 5 % -3, 5.5 % 0, -0.25 % 1", "2\t1\t2\t5.5\t0.75"},
        {"return 2 ^ 10, 2 ^ 15, 2 ^ -1, 4 ^ 0.5, (-8) ^ 0.5, (-2) ^ 3", "1024\t-32768\t0.5\t2\t0\t-8"},
        {"return 32767 + 1, 40000, '40000' + 0, 1e5", "-32768\t-25536\t-25536\t-31072"},
        {"local t = {1, 2} table.insert(t, 'v', 2) return table.concat(t, ',')", "1,v,2"},
        {"return string.format('%d', 2), math.sqrt(4), bit32.lshift(1, 15)", "131072\t0.0078\t-32768"},
        {"return tostring(1 / 3), 0.1, 12.34, 2 ^ 0.5", "0.3333\t0.1\t12.34\t1.4142"},
        {"return select('#', table.remove({1, 2, 3}, 4))", "0"},
    };
    for (const auto &c : cases) EXPECT_EQ(s.run(c.code), c.result) << c.code;
}

TEST(Dialect, FilesRunThroughLoadfileAndDofile) {
    test_temp_dir dir;
    test_write_file(dir.path + "/part.lua", "local a = ... return (a or 0) + 1, 'two'");
    lib_state s;
    std::string path = dir.path + "/part.lua";
    EXPECT_EQ(s.run("return dofile('" + path + "')"), "1\ttwo");
    EXPECT_EQ(s.run("return loadfile('" + path + "')(4)"), "5\ttwo");
    EXPECT_EQ(s.run("return loadfile('" + path + "', 't', {})(1)"), "2\ttwo");
    EXPECT_EQ(s.run("return loadfile('" + dir.path + "/none.lua')"),
              "nil\tcannot open " + dir.path + "/none.lua: No such file or directory");
    EXPECT_EQ(s.run("dofile('" + dir.path + "/none.lua')"),
              "error: cannot open " + dir.path + "/none.lua: No such file or directory");
}

}  // namespace
