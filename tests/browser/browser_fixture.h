#pragma once
// A console without a window for the browser: display pages, a working
// cart, a temporary home (favourites.txt, the "bbs/" cache) and root folder,
// a replaceable clock, and every console line and message collected.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "browser/bbs.h"
#include "browser/trovex.h"
#include "browser/trovex_ui.h"
#include "cart/cart.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "console/print_hook.h"
#include "console/state.h"
#include "console/tabs.h"
#include "framework/config.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "shell/app_state.h"
#include "support/test_support.h"

struct browser_line {
    std::string text;
    int colour;
};

inline std::vector<browser_line> &browser_lines() {
    static std::vector<browser_line> lines;
    return lines;
}

inline int &browser_now() {
    static int now;
    return now;
}

inline int browser_fake_time() { return browser_now(); }

// Empties every list and the browser's menus, as before trovex_init.
inline void reset_browser_lists() {
    for (struct trovex_list &list : trovex_list) {
        clear_trovex_list(&list);
        mebo_destroy_buffer(list.buffer);
        list = {};
    }
    trovex_lists = 0;
    favourites_read = 0;
    list_index = TROVEX_LIST_FAVOURITES;
    cart_menu = CART_MENU_NONE;
    cart_menu_items = cart_menu_index = 0;
    trovex_exit_menu = trovex_exit_menu_item = 0;
    trovex_console_shown = 0;
}

struct browser_test : ::testing::Test {
    test_temp_dir home;
    std::string root;

    void SetUp() override {
        pstate = vemox_state{};
        for (cbitmap *&page : pstate.display_pages) page = mebo_create_bitmap(128, 128, 8);
        pstate.draw_page = pstate.display_pages[0];
        pstate.screen_page = mebo_create_bitmap(128, 128, 8);
        wcart.cart = mebo_create_vemox_cart();
        pitems = 1;
        pitem[0].cart = mebo_create_vemox_cart();
        vemox_init_code_tabs();
        std::snprintf(cconfig.home, sizeof cconfig.home, "%s", home.path.c_str());
        root = home.path + "/root/";
        mebo_mkdir(root.c_str());
        std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s", root.c_str());
        browser_lines().clear();
        console_print_hook = [](const char *text, int colour) { browser_lines().push_back({text, colour}); };
        browser_now() = 100000;
        mebo_clock.get_time = browser_fake_time;
        app.bbs_download = {};
        app.message_bar = {};
        app.kiosk = app.kiosk_browser = 0;
        app.check_for_cart_updates = 0;
        app.play_src = 2;
        reset_browser_lists();
    }

    void TearDown() override {
        // The downloader ends; its worker, once ended, reads and writes
        // nothing of the next test's.
        cancel_download(nullptr);
        EXPECT_TRUE(wait_for_download_workers(120000)) << "a download worker is still running";
        reset_browser_lists();
        mebo_clock.get_time = nullptr;
        console_print_hook = nullptr;
        vemox_free_code_tabs();
        mebo_destroy_vemox_cart(pitem[0].cart);
        pitem[0].cart = nullptr;
        mebo_destroy_vemox_cart(wcart.cart);
        wcart.cart = nullptr;
        wcart.working_filename[0] = 0;
        for (cbitmap *page : pstate.display_pages) mebo_destroy_bitmap(page);
        mebo_destroy_bitmap(pstate.screen_page);
        pstate = vemox_state{};
        cconfig.home[0] = 0;
    }

    std::string appdata(const std::string &name) const { return home.path + "/" + name; }
    std::string message() const { return app.message_bar.end ? app.message_bar.text : ""; }
    std::string last_line() const { return browser_lines().empty() ? "" : browser_lines().back().text; }

    std::vector<std::string> titles(const struct trovex_list &list) const {
        std::vector<std::string> out;
        for (int i = 0; i < list.count; i++) out.push_back(list.items[i].title);
        return out;
    }
};

// One slot of a list page: numbers row, then title, author, lid, mid.
struct page_slot {
    std::string numbers, title, author, lid, mid;
};

// Writes a list page picture: each slot's texts in the green channel of
// rows 128-132 of its block, its label area filled with one colour.
inline void write_list_page(const std::string &path, const std::vector<page_slot> &slots, int width = 1024,
                            int height = 544) {
    cbitmap *page = mebo_create_bitmap(width, height, 32);
    for (size_t s = 0; s < slots.size() && s < 32; s++) {
        int x = (int)(s % 8) * 128, y = (int)(s / 8) * 136;
        const std::string rows[5] = {slots[s].numbers, slots[s].title, slots[s].author, slots[s].lid, slots[s].mid};
        for (int r = 0; r < 5; r++) {
            if (y + 128 + r >= height) break;
            auto *row = (uint32_t *)page->rows[y + 128 + r];
            for (size_t k = 0; k < rows[r].size() && k < 128 && x + (int)k < width; k++)
                row[x + k] = 0xFF000000u | (uint32_t)(unsigned char)rows[r][k] << 8;
        }
    }
    mebo_save_png(path.c_str(), page);
    mebo_destroy_bitmap(page);
}
