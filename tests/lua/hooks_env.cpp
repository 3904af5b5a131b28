// The console's services to the interpreter that these tests rely on, as the
// player wires them at start-up. The number hooks stay unset: the tests
// that want them install their own.
#include <gtest/gtest.h>

#include "console/find_tab_line.h"
#include "console/script_services.h"
#include "lua/lcpu.h"
#include "lua/ldebug.h"

namespace {
struct hooks_environment : testing::Environment {
    void SetUp() override {
        lua_tab_line_hook = find_tab_line;
        lua_spend_cpu_hook = spend_cpu;
    }
};
const testing::Environment *const hooks = testing::AddGlobalTestEnvironment(new hooks_environment);
}  // namespace
