#pragma once
// Registration of the cart API's table (console/api_table.h), and the
// prompt's short commands.
#include "lua/lua.h"

// Registers the cart API's 149 globals in order into the state's globals and
// refills the API name list with the 120 listed names.
void add_c_functions(lua_State *L);
// Registers the 30 system globals again (the header chunk captures and
// removes some of them); run before every program but a resume.
void add_c_functions_system(lua_State *L);

// The prompt commands typed without parentheses, in order, ended by "".
constexpr int SHORT_COMMANDS = 24;
extern const char *const short_command[SHORT_COMMANDS + 1];
