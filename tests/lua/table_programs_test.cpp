// Tables built from integer keys hold what the rehash and border algorithms
// put in them: lengths, contents and traversal order match those recorded
// in table_programs.txt (written by table_programs.lua) for a few hundred
// generated programs of stores, clears, adds of values and of nil, inserts
// and deletes.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "lib_fixture.h"
#include "support/test_support.h"

namespace {

TEST(TablePrograms, HoldWhatTheRecordedRunsHeld) {
    std::istringstream lines(test_read_file(test_source_dir() + "/tests/lua/table_programs.txt"));
    std::string prelude, line;
    ASSERT_TRUE(std::getline(lines, prelude));
    // As in the recording: pack's field n is a string key, whose node decides
    // where the number keys go.
    lua_fixed_hash_seed = 0x5EED2026u;
    int programs = 0;
    while (std::getline(lines, line)) {
        size_t tab = line.find('\t');
        ASSERT_NE(tab, std::string::npos) << line;
        std::string program = line.substr(0, tab);
        lib_state s;
        EXPECT_EQ(s.run(prelude + " " + program + " return r()"), line.substr(tab + 1)) << program;
        programs++;
    }
    lua_fixed_hash_seed = 0;
    EXPECT_EQ(programs, 400);
}

}  // namespace
