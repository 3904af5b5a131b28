// Stand-ins for the cart API bindings and console services whose modules are
// not built yet. A stand-in changes and charges nothing and gives a zero of
// its kind (no value, 0 or false). A module that builds one deletes its line
// here. One-argument printh is built out, as the header chunk needs it; its
// module takes it over.
#include <cstdio>
#include <cstring>
#include <string>

#include "console/api.h"
#include "console/script_services.h"
#include "console/services.h"
#include "console/state.h"
#include "framework/glyph_escape.h"
#include "framework/mem.h"
#include "lua/lua.h"

#define STAND_IN_NONE(name) \
    int vx_##name(lua_State *) { return 0; }
#define STAND_IN_ZERO(name)       \
    int vx_##name(lua_State *L) { \
        lua_pushnumber(L, 0);     \
        return 1;                 \
    }
#define STAND_IN_FALSE(name)      \
    int vx_##name(lua_State *L) { \
        lua_pushboolean(L, 0);    \
        return 1;                 \
    }


// ---- prompt commands and files ----
STAND_IN_NONE(folder)
STAND_IN_NONE(ls)
STAND_IN_NONE(cd)
STAND_IN_NONE(mkdir)
STAND_IN_NONE(backup)
STAND_IN_NONE(install_demos)
STAND_IN_NONE(install_games)
STAND_IN_NONE(keyconfig)
STAND_IN_NONE(trovex)
STAND_IN_NONE(save)
STAND_IN_NONE(info)
STAND_IN_NONE(export)
STAND_IN_NONE(import)
STAND_IN_NONE(help)
STAND_IN_NONE(login)
STAND_IN_NONE(logout)
STAND_IN_NONE(bbsreq)
STAND_IN_NONE(scoresub)
STAND_IN_NONE(radio)

// printh with one argument writes the text as UTF-8 to standard output; the
// log file forms come with the prompt's file commands.
int vx_printh(lua_State *L) {
    if (lua_gettop(L) == 0) return 0;
    switch (lua_type(L, 1)) {
        case LUA_TNUMBER:
        case LUA_TSTRING:
            lua_pushvalue(L, 1);
            break;
        case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); break;
        default: lua_pushfstring(L, "[%s]", lua_typename(L, lua_type(L, 1))); break;
    }
    std::string text = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (lua_gettop(L) > 1) return 0;
    char *utf8 = convert_glyphs_to_escaped_ex(text.c_str(), nullptr, 1);
    if (utf8) {
        std::fputs(utf8, stdout);
        mebo_free(utf8);
    }
    std::fputc('\n', stdout);
    std::fflush(stdout);
    return 0;
}

void vemox_config_command(const char *) {}

// ---- the pause menu ----
void update_paused_menu() {}
