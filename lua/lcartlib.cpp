// The language library's share of the cart API, registered without a console.
#include "lua/lcartlib.h"

#include <initializer_list>

// Each row becomes a closure with no upvalues, stored as a global; a later row under the same name
// replaces an earlier one.
void cart_api_bind(lua_State *L, const cart_api_row *rows, std::size_t count) {
    for (std::size_t i = 0; i < count; i++) {
        lua_pushcclosure(L, rows[i].binding, 0);
        lua_setglobal(L, rows[i].name);
    }
}

void vemox_add_cart_lib_functions(lua_State *L) {
    // The four tables are joined at compile time, in this order.
    static constexpr auto rows =
        cart_api_join(cart_lib_table_rows, cart_lib_string_rows, cart_lib_base_rows, cart_lib_tail_rows);
    cart_api_bind(L, rows.data(), rows.size());
}

void vemox_add_cart_lib_functions_system(lua_State *L) {
    static constexpr auto rows = cart_api_join(cart_lib_system_pairs_rows, cart_lib_system_base_rows);
    cart_api_bind(L, rows.data(), rows.size());
}

void vemox_add_cart_lib_globals(lua_State *L) {
    vemox_add_cart_lib_functions(L);
    vemox_add_cart_lib_functions_system(L);
    // These names were bound by the two registrations above and are set back to nil here.
    for (const char *hidden : {"__pairs__", "__ipairs__", "__tostring__", "__select"}) {
        lua_pushnil(L);
        lua_setglobal(L, hidden);
    }
}
