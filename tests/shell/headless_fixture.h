#pragma once
// Tests that start the player in this process (shell/headless.h). A start
// sets the program's records for its run (one tick a pass, the simulated
// clock, the fixed hash seed, the settings, the console's state) and its
// end leaves them so, as vxrun, which exits then, wants; each test puts back
// what the program held before it, so that the tests after it, in any
// order, find the program as they would alone.
#include <gtest/gtest.h>

#include "cart/working_state.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "lua/lua.h"
#include "shell/app_state.h"

struct headless_test : ::testing::Test {
    struct records {
        app_state app;
        vemox_state pstate;
        working_cart_state wcart;
        mebo_config cconfig;
        mebo_state_record mebo_state;
        mebo_clock_funcs clock;
        unsigned hash_seed;
        int argc, quit;
        char **argv;
    } before{app, pstate, wcart, cconfig, mebo_state, mebo_clock, lua_fixed_hash_seed, mebo_argc, mebo_quit,
             mebo_argv};

    void TearDown() override {
        app = before.app;
        pstate = before.pstate;
        wcart = before.wcart;
        cconfig = before.cconfig;
        mebo_state = before.mebo_state;
        mebo_clock = before.clock;
        lua_fixed_hash_seed = before.hash_seed;
        mebo_argc = before.argc;
        mebo_quit = before.quit;
        mebo_argv = before.argv;
    }
};
