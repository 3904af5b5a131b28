// Stand-ins for the cart API bindings and console services whose modules are
// not built yet. A stand-in changes and charges nothing and gives a zero of
// its kind (no value, 0 or false). A module that builds one deletes its line
// here. stop is built out, as the runner needs it; its module takes it over.
#include <cstdio>
#include <cstring>
#include <string>

#include "console/api.h"
#include "console/gfx_api.h"
#include "console/script_services.h"
#include "console/services.h"
#include "console/state.h"
#include "lua/lcpu.h"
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

// ---- program control ----
int vx_stop(lua_State *L) {
    if (pstate.reset_pending > 0) return 0;
    pstate.request = VEMOX_REQUEST_STOP;
    pstate.draw_state.camera_x = pstate.draw_state.camera_y = 0;
    if (lua_gettop(L) > 0) vx_print(L);
    lua_cpu_superyield();
    return 0;
}

// ---- reload and cstore ----
STAND_IN_ZERO(reload)
STAND_IN_ZERO(cstore)

// ---- cart data ----
STAND_IN_FALSE(cartdata)
STAND_IN_ZERO(dget)
STAND_IN_NONE(dset)

void save_cdata() {}

// ---- serial channels and GPIO ----
STAND_IN_ZERO(serial)

void gpio_open() {}
void serial_init_runtime() {}
void serial_end_frame() {}
void reset_serial_file_buffers() {}

// ---- the browser ----
void reset_trovex_animation() {}
