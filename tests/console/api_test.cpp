// Registration of the cart API.
#include "console_fixture.h"

#include "console/api.h"
#include "console/api_table.h"
#include "lua/token.h"

namespace {

using ApiTest = console_test;

// Returns the C function bound to the global name, or null when that global is not a C function,
// so callers can check both that a binding exists and that two names share one. The pop leaves the
// stack as it was found.
lua_CFunction global_function(lua_State *L, const char *name) {
    lua_getglobal(L, name);
    lua_CFunction f = lua_tocfunction(L, -1);
    lua_pop(L, 1);
    return f;
}

// The table has 149 globals, but only 120 names go into api_function_name. Every row of cart_api
// must resolve to a C function in the cart state.
TEST_F(ApiTest, RegistersEveryGlobalAndListsOneHundredTwenty) {
    EXPECT_EQ(API_GLOBAL_COUNT, 149);
    for (const cart_api_row &row : cart_api) EXPECT_NE(global_function(pstate.L0_cart, row.name), nullptr) << row.name;
    EXPECT_EQ(api_function_names, 120);
    // Registering again refills the list rather than adding to it.
    add_api_function_name("extra");
    add_c_functions(pstate.L0_cart);
    EXPECT_EQ(api_function_names, 120);
    // The first and last entries pin the order of the list that registration rebuilds.
    EXPECT_STREQ(api_function_name[0], "deli");
    EXPECT_STREQ(api_function_name[119], "select");
}

TEST_F(ApiTest, AliasesShareTheirBinding) {
    add_c_functions_system(pstate.L0_cart);
    const std::pair<const char *, const char *> aliases[] = {
        {"dir", "ls"}, {"exit", "shutdown"}, {"mapdraw", "map"}, {"t", "time"}, {"holdframe", "_startframe"},
        {"trace", "__trace"}, {"tostring", "__tostring__"}, {"__coresume", "coresume"}};
    // Each alias must be a C function, and the same pointer as its partner.
    for (auto [a, b] : aliases) {
        EXPECT_NE(global_function(pstate.L0_cart, a), nullptr) << a;
        EXPECT_EQ(global_function(pstate.L0_cart, a), global_function(pstate.L0_cart, b)) << a << " " << b;
    }
}

// The cart overwrites save, ls, cls and dir. After the next program runs, save and ls are C
// functions again, while cls and dir keep the cart's 2 and 3.
TEST_F(ApiTest, SystemNamesComeBackForEveryCommandButCartOnlyNamesDoNot) {
    start_cart("save=1 ls=1 cls=2 dir=3\n");
    run_slices(2);
    run_program("x=1", 1);
    EXPECT_NE(global_function(pstate.L0_cart, "save"), nullptr);
    EXPECT_NE(global_function(pstate.L0_cart, "ls"), nullptr);
    EXPECT_EQ(global_int("cls"), 2);
    EXPECT_EQ(global_int("dir"), 3);
}

TEST(ShortCommands, TableInOrder) {
    EXPECT_STREQ(short_command[0], "help");
    EXPECT_STREQ(short_command[23], "reset");
    // The entry at index SHORT_COMMANDS is an empty string that ends the table.
    EXPECT_STREQ(short_command[SHORT_COMMANDS], "");
}

}  // namespace
