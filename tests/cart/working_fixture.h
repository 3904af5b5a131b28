#pragma once
// A clean console and shell around the working cart for one test: a fresh
// application-data folder, collected console lines, an empty virtual disk,
// no working cart or embedded carts, and nothing spent of the run's write
// allowance.
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cart/cart.h"
#include "cart/embedded.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "console/print_hook.h"
#include "console/state.h"
#include "console/tabs.h"
#include "framework/config.h"
#include "framework/vdisk.h"
#include "framework/write_allowance.h"
#include "shell/app_state.h"
#include "shell/hooks.h"
#include "support/test_support.h"

inline std::vector<std::pair<std::string, int>> &console_lines() {
    static std::vector<std::pair<std::string, int>> lines;
    return lines;
}

inline void collect_console_line(const char *text, int colour) { console_lines().emplace_back(text, colour); }

// The console texts printed so far, in order.
inline std::vector<std::string> console_texts() {
    std::vector<std::string> texts;
    for (auto &line : console_lines()) texts.push_back(line.first);
    return texts;
}

inline void reset_working_state() {
    mebo_destroy_vemox_cart(pitem[0].cart);
    pitem[0].cart = nullptr;
    mebo_destroy_vemox_cart(wcart.cart);
    vemox_free_code_tabs();
    pstate = vemox_state{};
    wcart = working_cart_state{};
    vemox_install_hooks();  // ties the fresh records together again
    app.message_bar.text[0] = 0;
    clear_embedded_carts();
    vdisk_clear();
    write_allowance_reset();
    console_lines().clear();
}

struct working_env {
    test_temp_dir home;
    working_env() {
        reset_working_state();
        std::snprintf(cconfig.home, sizeof cconfig.home, "%s", home.path.c_str());
        console_print_hook = collect_console_line;
    }
    ~working_env() {
        reset_working_state();
        cconfig.home[0] = 0;
        console_print_hook = nullptr;
    }
    std::string file(const std::string &name) const { return home.file(name); }
};
