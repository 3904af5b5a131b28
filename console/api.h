#pragma once
// The native functions carts reach as globals (bindings), and their
// registration. Every binding reads its arguments from the script stack and
// pushes its results; each returns its result count. Each binding is declared
// by the module that defines it; this header gathers them for the registration.
#include "console/button.h"
#include "console/cdata.h"
#include "console/commands.h"
#include "console/gfx_api.h"
#include "console/reload.h"
#include "console/run_chain.h"
#include "console/serial.h"
#include "console/slice.h"
#include "console/sound_api.h"
#include "console/stat.h"
#include "console/values.h"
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

// Whether the registration names the same globals, listed alike, in the same
// order as the API name table the token lexer reads.
bool cart_api_matches_names();
