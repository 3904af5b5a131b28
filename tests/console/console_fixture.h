#pragma once
// A console with its pages, a working cart and code tabs, but no window or
// shell: programs are started with the runner and advanced with slices, and
// every console line is collected.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "console/print.h"
#include "console/print_hook.h"
#include "console/run.h"
#include "console/slice.h"
#include "console/state.h"
#include "console/tabs.h"
#include "framework/gfx.h"
#include "lua/lcpu.h"
#include "lua/lua.h"

struct console_line {
    std::string text;
    int colour;
};

inline std::vector<console_line> &collected_lines() {
    static std::vector<console_line> lines;
    return lines;
}

inline void collect_line(const char *text, int colour) { collected_lines().push_back({text, colour}); }

struct console_test : ::testing::Test {
    void SetUp() override {
        pstate = vemox_state{};
        pstate.host_framerate_control = 1;
        for (cbitmap *&page : pstate.display_pages) page = mebo_create_bitmap(128, 128, 8);
        pstate.draw_page = pstate.display_pages[0];
        pstate.screen_page = mebo_create_bitmap(128, 128, 8);
        wcart.cart = mebo_create_vemox_cart();
        // No hold of a cart swap that a test before made.
        wcart.busy_ticks = wcart.cart_swap_cooldown = 0;
        wcart.last_cart_path[0] = 0;
        pitems = 1;
        pitem[0].cart = mebo_create_vemox_cart();
        vemox_init_code_tabs();
        collected_lines().clear();
        console_print_hook = collect_line;
        reset_lua_machine();
    }

    void TearDown() override {
        if (pstate.L0_cart) lua_close(pstate.L0_cart);
        pstate.L0 = pstate.L0_cart = pstate.L0_command = nullptr;
        console_print_hook = nullptr;
        vemox_free_code_tabs();
        mebo_destroy_vemox_cart(pitem[0].cart);
        pitem[0].cart = nullptr;
        mebo_destroy_vemox_cart(wcart.cart);
        // The working cart's file and the cart swaps reload and cstore made:
        // the next test starts as after a reboot.
        reset_working_file();
        for (cbitmap *page : pstate.display_pages) mebo_destroy_bitmap(page);
        mebo_destroy_bitmap(pstate.screen_page);
        pstate = vemox_state{};
        lua_set_cpu_cycles_slice_max(0x22222);
        lua_reset_cpu_cycles();
    }

    // Installs the code as the working cart's and starts it as the run
    // request does.
    void start_cart(const std::string &code) {
        std::snprintf(working_cart()->code, CART_CODE_MAX + 1, "%s", code.c_str());
        split_code_to_tabs();
        pstate.request = VEMOX_REQUEST_RUN_CART;
        run_cart();
        pstate.request = VEMOX_REQUEST_NONE;
    }

    // Slices until the program stops or the count runs out.
    void run_slices(int n) {
        for (int i = 0; i < n && pstate.mode == VEMOX_MODE_RUNNING; i++) run_slice();
    }

    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const console_line &l : collected_lines()) out.push_back(l.text);
        return out;
    }

    bool printed(const std::string &text) const {
        for (const console_line &l : collected_lines())
            if (l.text == text) return true;
        return false;
    }

    // Marks the cart's state so that a later one can be told from it by what
    // it holds: the allocator may give a new state the old one's address.
    void mark_state() {
        lua_pushboolean(pstate.L0_cart, 1);
        lua_setfield(pstate.L0_cart, LUA_REGISTRYINDEX, "test_marked_state");
    }

    // A state is there, and it is not the one last marked.
    bool state_is_fresh() {
        if (!pstate.L0_cart) return false;
        lua_getfield(pstate.L0_cart, LUA_REGISTRYINDEX, "test_marked_state");
        bool marked = lua_toboolean(pstate.L0_cart, -1);
        lua_pop(pstate.L0_cart, 1);
        return !marked;
    }

    // A global of the cart's state as a whole number (its 16.16 value >> 16).
    int global_int(const char *name) {
        lua_getglobal(pstate.L0_cart, name);
        int v = lua_tonumberx(pstate.L0_cart, -1, nullptr) >> 16;
        lua_pop(pstate.L0_cart, 1);
        return v;
    }

    // A global of the cart's state as text; "(nil)" when it is none.
    std::string global_text(const char *name) {
        lua_getglobal(pstate.L0_cart, name);
        const char *text = lua_tostring(pstate.L0_cart, -1);
        std::string out = text ? text : "(nil)";
        lua_pop(pstate.L0_cart, 1);
        return out;
    }
};
