// The boot sequence on a fake clock: its steps by the boot counter, the
// chime, logo and version line, and what each start leads to.
#include <sys/stat.h>

#include <cstdio>
#include <string>

#include "cart/cart.h"
#include "cart/cstore.h"
#include "cart/embedded.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/browser_link.h"
#include "console/mem.h"
#include "framework/blit.h"
#include "framework/log_capture.h"
#include "shell/boot.h"
#include "shell/player_fixture.h"
#include "shell/ui_draw.h"

namespace {

struct BootTest : player_test {
    // Passes until the step of the counter value c has been taken.
    void run_to(int c) {
        for (int i = 0; i < 400 && pstate.boot_counter <= c; i++) pass();
    }
    unsigned char px(int x, int y) { return pstate.draw_page->rows[y][x]; }
    bool page_clear() {
        for (int y = 0; y < 128; y++)
            for (int x = 0; x < 128; x++)
                if (px(x, y)) return false;
        return true;
    }
    bool logo_shown() {
        cbitmap *logo = resource_picture(2);
        if (!logo) return false;
        for (int y = 0; y < 10; y++)
            for (int x = 0; x < 40; x++)
                if (px(1 + x, 1 + y) != logo->rows[y][x]) return false;
        return true;
    }
    bool chime_playing() {
        vemox_cart *boot = boot_cart();
        for (int ch = 0; boot && ch < 16; ch++)
            if (mebo_get_vemox_channel_sfx(ch) == &boot->sfx[0]) return true;
        return false;
    }
    std::string cart_file(const std::string &name, const std::string &code) {
        std::string path = home.file(name);
        test_write_file(path, "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n" + code + "\n");
        return path;
    }
};

TEST_F(BootTest, StepsByTheCounter) {
    boot_init();
    EXPECT_EQ(pstate.mode, VEMOX_MODE_BOOTING);
    EXPECT_EQ(pstate.boot_counter, -15);
    EXPECT_EQ(working_cart()->gfx->rows[2][2], 7);  // the cross in sprite 0
    EXPECT_EQ(working_cart()->gfx->rows[2][5], 7);

    run_to(-3);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            int v = px(x, y);
            if (x % 8 == 2)
                EXPECT_TRUE(v >= y / 32 && v <= y / 32 + 3) << x << "," << y;
            else
                EXPECT_EQ(v, 0) << x << "," << y;
        }
    run_to(0);
    for (int y = 0; y < 128; y += 2)
        for (int x = 0; x < 128; x += 4) EXPECT_EQ(px(x, y), 6 + (x + y) / 8 % 8) << x << "," << y;
    run_to(3);
    for (int y = 0; y < 128; y += 3)
        for (int x = 2; x < 128; x += 4) EXPECT_TRUE(px(x, y) >= 10 && px(x, y) <= 13) << x << "," << y;
    run_to(5);
    for (int y = 0; y < 128; y++)
        for (int x = 2; x < 128; x += 2) EXPECT_EQ(px(x - 1, y), px(x, y));
    run_to(8);
    for (int y = 1; y < 128; y++) {
        if (y % 4 == 0) continue;
        for (int x = 0; x < 128; x++) EXPECT_EQ(px(x, y), 0);
    }
    run_to(11);
    EXPECT_TRUE(page_clear());

    EXPECT_FALSE(chime_playing());
    run_to(26);
    EXPECT_TRUE(chime_playing());
    EXPECT_TRUE(logo_shown());
    collected_lines().clear();
    run_to(31);
    EXPECT_EQ(texts(), std::vector<std::string>{"vemo-x 0.2.1b"});
    EXPECT_TRUE(logo_shown());

    collected_lines().clear();
    run_to(36);
    EXPECT_EQ(texts(), (std::vector<std::string>{"a console of 128x128 pixels", "", "booting cartridge.."}));
    EXPECT_EQ(app.boot_program_running, 1);
    run_to(75);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_BOOTING);
    run_to(76);
    pass();
    EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    EXPECT_EQ(pstate.running, 1);
    EXPECT_NE(std::string(working_cart()->code).find("orchard"), std::string::npos);
}

TEST_F(BootTest, TheBootProgramTypesWaitsAndStops) {
    pstate.mode = VEMOX_MODE_BOOTING;
    std::snprintf(pstate.current_path, sizeof pstate.current_path, "games/");
    pstate.draw_state.cursor_x = pstate.draw_state.cursor_y = 0;
    run_bios_program();
    update_bios_program();
    EXPECT_EQ(pstate.draw_state.cursor_x, 4 * 18);  // "type help for help", then the wait
    EXPECT_FALSE(page_clear());
    for (int i = 0; i < 9; i++) {
        EXPECT_EQ(pstate.mode, VEMOX_MODE_BOOTING) << i;
        update_bios_program();
    }
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
    EXPECT_TRUE(printed("directory: /games/"));
    EXPECT_EQ(boot_read_hex('c'), 12);
    EXPECT_EQ(boot_read_hex('G'), 0);
}

// With or without -run, the cart named on the command line is the one that
// runs, also when data.pod has no head cart; the head cart is never
// installed over it.
TEST_F(BootTest, ACartNamedOnTheCommandLineRunsInsteadOfTheHeadCart) {
    struct start_case {
        int run;
        bool head_cart;
        const char *printed;
    };
    const start_case cases[] = {
        {0, true, "loading "}, {1, true, "booting cartridge.."}, {0, false, "loading "}, {1, false, "booting cartridge.."}};
    for (const start_case &c : cases) {
        SCOPED_TRACE("run " + std::to_string(c.run) + (c.head_cart ? " with" : " without") + " a head cart");
        if (!c.head_cart)
            for (int slot = 3; slot < wcart.data_pod->capacity; slot++) cpod_delete_item(wcart.data_pod, slot);
        std::string path = cart_file("game.vx", "-- mine\nfunction _update() end");
        std::snprintf(app.cart_path, sizeof app.cart_path, "%s", path.c_str());
        app.run = c.run;
        app.cart_loaded = 0;
        collected_lines().clear();
        boot_init();
        run_to(36);
        EXPECT_TRUE(printed(c.printed == std::string("loading ") ? c.printed + path : c.printed));
        EXPECT_EQ(app.cart_loaded, 1);
        run_to(75);
        EXPECT_EQ(pstate.mode, VEMOX_MODE_BOOTING);
        run_to(76);
        pass();
        EXPECT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
        EXPECT_EQ(pstate.running, 1);
        EXPECT_NE(std::string(working_cart()->code).find("-- mine"), std::string::npos);
        run_to(100);
        EXPECT_EQ(pstate.running, 1);
        EXPECT_NE(std::string(working_cart()->code).find("-- mine"), std::string::npos);
        EXPECT_FALSE(printed("head cart not found\n"));
    }
}

// A cart named on the command line finds the carts data.pod carries, as the
// head cart does: reload reads one, cstore goes to its sandboxed file.
TEST_F(BootTest, ACartNamedOnTheCommandLineFindsTheBuiltInCarts) {
    for (int run : {0, 1}) {
        SCOPED_TRACE("run " + std::to_string(run));
        std::string path = cart_file("game.vx",
                                     "-- mine\n"
                                     "poke2(0x4500, reload(0x4300, 0, 256, 'orchard.vx'))\n"
                                     "poke(0x4400, 0x2a) poke2(0x4502, cstore(0x10, 0x4400, 1, 'orchard.vx'))\n"
                                     "function _update() end");
        std::snprintf(app.cart_path, sizeof app.cart_path, "%s", path.c_str());
        app.run = run;
        app.cart_loaded = 0;
        boot_init();
        run_to(76);
        pass();
        ASSERT_EQ(pstate.running, 1);
        ASSERT_NE(std::string(working_cart()->code).find("-- mine"), std::string::npos);

        const char *hash = get_embedded_cart_hash_for_filename("orchard.vx", 1);
        ASSERT_NE(hash, nullptr);
        vemox_cart *orchard = mebo_load_vemox_cart("orchard.vx");
        ASSERT_NE(orchard, nullptr);
        auto peek = [](int a) { return vemox_peek(&pstate, wcart.cart, a); };
        EXPECT_EQ(peek(0x4500) | peek(0x4501) << 8, 256);
        for (int i = 0; i < 256; i++) ASSERT_EQ(peek(0x4300 + i), cart_image_read(orchard, i)) << i;
        mebo_destroy_vemox_cart(orchard);

        EXPECT_EQ(peek(0x4502) | peek(0x4503) << 8, 1);
        std::string sandboxed = get_sandboxed_cstore_filename(hash);
        vemox_cart *stored = mebo_load_vemox_cart(sandboxed.c_str());
        ASSERT_NE(stored, nullptr) << sandboxed;
        EXPECT_EQ(cart_image_read(stored, 0x10), 0x2a);
        mebo_destroy_vemox_cart(stored);
        struct stat st;  // the disk alone: a missing file would read the virtual disk's
        EXPECT_NE(stat(home.file("cstore/orchard.vx").c_str(), &st), 0) << "nothing in the cstore folder";
        std::remove(sandboxed.c_str());
    }
}

TEST_F(BootTest, AKioskBootOpensTheBrowserInsteadOfTheHeadCart) {
    static int entered;
    entered = 0;
    browser_link.enter = [] { entered++; };
    app.kiosk = 1;
    boot_init();
    run_to(36);
    EXPECT_TRUE(printed("booting trovex.."));
    run_to(66);
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
    EXPECT_EQ(pstate.overlay, 2);
    EXPECT_NE(get_embedded_cart_hash_for_filename("orchard.vx", 1), nullptr) << "the built-in carts are there";
    run_to(90);
    EXPECT_EQ(pstate.running, 0);
    EXPECT_FALSE(printed("head cart not found\n"));
    browser_link.enter = nullptr;
    pstate.overlay = 0;
}

TEST_F(BootTest, FailuresAreReportedAndTheHeadCartStillRuns) {
    // A name holding an escape sequence: standard error shows it as text.
    std::snprintf(app.cart_path, sizeof app.cart_path, "missing\x1b[2J.vx");
    app.run = 1;
    // A home below a regular file: no folder can be made there.
    test_write_file(home.file("plain"), "");
    std::snprintf(cconfig.home, sizeof cconfig.home, "%s", home.file("plain/home").c_str());
    boot_init();
    log_capture log;
    testing::internal::CaptureStderr();
    run_to(36);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Could not load missing\u2022[2J.vx\n"), std::string::npos);
    // The log names the cart and the reason.
    EXPECT_TRUE(log.has("could not load missing\u2022[2J.vx\ncould not open file\n")) << log.text();
    EXPECT_TRUE(printed("Could not load missing\x1b[2J.vx"));
    EXPECT_TRUE(printed("** warning: no permanent storage"));
    EXPECT_EQ(app.run, 0);
    run_to(77);
    EXPECT_EQ(pstate.running, 1);
    EXPECT_NE(std::string(working_cart()->code).find("orchard"), std::string::npos);
}

TEST_F(BootTest, KeysTypedWhileBootingNeverReachTheCart) {
    type_char('a');
    boot_init();
    EXPECT_FALSE(mebo_keypressed());
    run_to(40);
    type_char('b');
    run_to(76);
    type_char('c');  // typed once the head cart runs
    pass();
    pass();
    ASSERT_EQ(pstate.running, 1);
    ASSERT_EQ(pstate.key_queue.count, 1);
    EXPECT_EQ(pstate.key_queue.keys[0], 'c');
}

// A button held from early in the boot, across the hand-over to the cart,
// never counts as the stopped prompt's "press button to exit": not at the
// hand-over, nor at a prompt that shows while it is still held. A press
// that begins at the prompt still ends the player.
TEST_F(BootTest, AButtonHeldAcrossTheHandOverNeverEndsThePlayer) {
    struct start_case {
        const char *name;
        const char *cart_code;  // null: no cart named
        int mode_after;
    };
    const start_case cases[] = {
        {"no cart named", nullptr, VEMOX_MODE_RUNNING},
        {"a named cart that runs", "function _update() end", VEMOX_MODE_RUNNING},
        {"a named cart that stops at once", "stop()", VEMOX_MODE_PROMPT},
    };
    for (const start_case &c : cases) {
        for (int key : {int(KEY_Z), int(KEY_LEFT)}) {
            SCOPED_TRACE(std::string(c.name) + ", key " + std::to_string(key));
            app.cart_path[0] = 0;
            if (c.cart_code)
                std::snprintf(app.cart_path, sizeof app.cart_path, "%s", cart_file("game.vx", c.cart_code).c_str());
            app.run = 0;
            app.cart_loaded = 0;
            mebo_quit = 0;
            boot_init();
            run_to(20);
            // Held from about 1.5 s before the hand-over until well past
            // the auto-repeat's first delay.
            while (pstate.boot_counter <= 76 + 60 && !mebo_quit) pass({key});
            EXPECT_EQ(mebo_quit, 0) << "at boot counter " << pstate.boot_counter;
            EXPECT_EQ(pstate.mode, c.mode_after);
            pass();
            EXPECT_EQ(mebo_quit, 0);
            if (c.mode_after == VEMOX_MODE_PROMPT) {
                press(key);
                EXPECT_EQ(mebo_quit, 1);
            }
            mebo_quit = 0;
        }
    }
}

// The same for a button that stops the cart and is still held when the
// prompt shows.
TEST_F(BootTest, AButtonHeldWhenTheCartStopsWaitsForItsRelease) {
    std::snprintf(app.cart_path, sizeof app.cart_path, "%s",
                  cart_file("game.vx", "function _update() if btn(4) then stop() end end").c_str());
    boot_init();
    run_to(77);
    pass();
    ASSERT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    for (int i = 0; i < 60 && !mebo_quit; i++) pass({KEY_Z});
    EXPECT_EQ(pstate.mode, VEMOX_MODE_PROMPT);
    EXPECT_EQ(mebo_quit, 0);
    pass();
    press(KEY_Z);
    EXPECT_EQ(mebo_quit, 1);
}

}  // namespace
