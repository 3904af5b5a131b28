// The console's services to the interpreter that these tests rely on, as the
// player wires them at start-up. The number hooks stay unset: the tests
// that want them install their own. The string hash seed is fixed, as the
// headless runs fix it, so that traversals pass the same empty nodes, and
// are charged the same, in every run.
#include <gtest/gtest.h>

#include "console/find_tab_line.h"
#include "console/script_services.h"
#include "lua/lcpu.h"
#include "lua/ldebug.h"
#include "lua/lua.h"

namespace {
struct hooks_environment : testing::Environment {
    void SetUp() override {
        lua_tab_line_hook = find_tab_line;
        lua_spend_cpu_hook = spend_cpu;
        lua_fixed_hash_seed = 0x5EED2026u;
    }
};
const testing::Environment *const hooks = testing::AddGlobalTestEnvironment(new hooks_environment);
}  // namespace
