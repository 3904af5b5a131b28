// Registration of the cart API from its table (console/api_table.h).
#include "console/api.h"

#include "console/api_table.h"
#include "lua/token.h"

// The empty text ends the list, so a new command goes before it and SHORT_COMMANDS rises by one,
// or the initialiser overflows the array.
const char *const short_command[SHORT_COMMANDS + 1] = {
    "help", "run",     "cls",   "folder", "reboot", "shutdown", "ls",     "dir",   "mkdir",
    "cd",   "load",    "save",  "install_demos", "install_games", "info", "export", "keyconfig",
    "trovex", "import", "login", "logout", "upload", "backup", "reset", "",
};

void add_c_functions(lua_State *L) {
    // Runs before the listing loop below, so the names it adds start a fresh list.
    init_api_function_names();
    cart_api_bind(L, cart_api.data(), cart_api.size());
    for (const cart_api_row &row : cart_api)
        if (row.listed) add_api_function_name(row.name);
}

void add_c_functions_system(lua_State *L) { cart_api_bind(L, cart_api_system.data(), cart_api_system.size()); }
