// The pause menu over a running cart, driven by keys and by a controller.
#include <SDL.h>

#include <string>
#include <vector>

#include "console/mem.h"
#include "framework/controllers.h"
#include "framework/gfx.h"
#include "framework/video.h"
#include "shell/pause_menu.h"
#include "shell/player_fixture.h"
#include "shell/ui_draw.h"

namespace {

using labels = std::vector<std::string>;

struct PauseMenuTest : player_test {
    void run(const std::string &code) {
        start_cart(code);
        pass();
        ASSERT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
    }
    labels items() {
        labels out;
        for (int i = 0; i < app.pause_menu.count; i++) out.push_back(paused_menu[i].label);
        return out;
    }
    std::string selected() { return paused_menu[app.pause_menu.selected].label; }
};

TEST_F(PauseMenuTest, MainPageItems) {
    run("function _update() end");
    press(KEY_P);
    EXPECT_EQ(app.pause_menu.page, PAUSE_MAIN);
    EXPECT_EQ(items(), (labels{"continue", "options", "reset cart", "quit"}));
    EXPECT_EQ(selected(), "continue");

    press(KEY_ESCAPE);
    EXPECT_EQ(app.pause_menu.page, PAUSE_CLOSED);
    app.run = 1;
    run("menuitem(1, 'a label of twenty ch') menuitem(3, 'third') function _update() end");
    press(KEY_ENTER);
    EXPECT_EQ(items(), (labels{"continue", "a label of twent", "third", "options", "reset cart", "quit", "shutdown"}));
    EXPECT_EQ(paused_menu[2].type, PAUSE_CART_ITEM + 3);
}

TEST_F(PauseMenuTest, SelectionWrapsAtBothEnds) {
    run("function _update() end");
    press(KEY_P);
    press(KEY_UP);
    EXPECT_EQ(selected(), "quit");
    press(KEY_DOWN);
    EXPECT_EQ(selected(), "continue");
    press(KEY_DOWN);
    EXPECT_EQ(selected(), "options");
}

TEST_F(PauseMenuTest, OptionsSoundAndBack) {
    run("function _update() end");
    press(KEY_P);
    press(KEY_DOWN);
    press(KEY_Z);
    ASSERT_EQ(app.pause_menu.page, PAUSE_OPTIONS);
    const char *fullscreen = mebo_get_windowed() ? "fullscreen:off" : "fullscreen:on";
    EXPECT_EQ(items(), (labels{"sound:on", fullscreen, "controls", "back"}));
    press(KEY_X);
    EXPECT_EQ(cconfig.sound_volume, 0);
    EXPECT_EQ(items()[0], "sound:off");
    EXPECT_EQ(selected(), "sound:off");
    press(KEY_X);
    EXPECT_EQ(cconfig.sound_volume, 256);
    EXPECT_EQ(selected(), "sound:on");

    press(KEY_UP);  // to "back"
    press(KEY_Z);
    EXPECT_EQ(app.pause_menu.page, PAUSE_MAIN);
    EXPECT_EQ(selected(), "continue");
}

TEST_F(PauseMenuTest, ControlsPageClosesOnPause) {
    run("function _update() end");
    press(KEY_P);
    press(KEY_DOWN);
    press(KEY_Z);
    press(KEY_DOWN);
    press(KEY_DOWN);
    press(KEY_Z);
    EXPECT_EQ(app.pause_menu.page, PAUSE_CONTROLS);
    press(KEY_Z);
    EXPECT_EQ(app.pause_menu.page, PAUSE_CONTROLS);
    press(KEY_P);
    EXPECT_EQ(app.pause_menu.page, PAUSE_CLOSED);
}

// Chosen with Enter, as a new user does; then Enter, P or Esc closes the
// page, held for a second, for one pass, or tapped within a pass too short
// for a menu tick.
TEST_F(PauseMenuTest, ControlsPageClosesOnEnterPAndEscape) {
    for (int key : {KEY_ENTER, KEY_P, KEY_ESCAPE})
        for (int passes : {0, 1, 30}) {
            SCOPED_TRACE("key " + std::to_string(key) + " held " + std::to_string(passes) + " passes");
            run("function _update() end");
            press(KEY_ENTER);
            ASSERT_EQ(app.pause_menu.page, PAUSE_MAIN);
            press(KEY_DOWN);
            press(KEY_ENTER);
            press(KEY_UP);
            press(KEY_UP);
            press(KEY_ENTER);
            ASSERT_EQ(app.pause_menu.page, PAUSE_CONTROLS);
            if (passes == 0) {
                pstate.frame_credit = 0;
                pass({key}, 1);
                pass({}, 1);
            }
            for (int i = 0; i < passes; i++) pass({key});
            pass();
            EXPECT_EQ(app.pause_menu.page, PAUSE_CLOSED);
            for (int i = 0; i < 30; i++) pass();
            EXPECT_EQ(app.pause_menu.page, PAUSE_CLOSED);  // and it stays closed
        }
}

TEST_F(PauseMenuTest, TheCartStopsWhileTheMenuIsOpenAndChoicesAct) {
    run("n=0 function _update() n+=1 end");
    press(KEY_P);
    int n = global_int("n");
    for (int i = 0; i < 10; i++) pass();
    EXPECT_EQ(global_int("n"), n);
    press(KEY_Z);  // continue
    EXPECT_EQ(app.pause_menu.page, PAUSE_CLOSED);
    pass();
    pass();
    EXPECT_GT(global_int("n"), n);

    for (int i = 0; i < 30; i++) pass();
    press(KEY_P);
    press(KEY_DOWN);
    press(KEY_DOWN);
    press(KEY_Z);  // reset cart
    EXPECT_EQ(app.pause_menu.page, PAUSE_CLOSED);
    EXPECT_GT(pstate.reset_pending, 0);
    for (int i = 0; i < 12; i++) pass();
    EXPECT_LT(global_int("n"), 10);  // started again

    press(KEY_P);
    press(KEY_UP);
    press(KEY_Z);  // quit
    EXPECT_EQ(mebo_quit, 1);
}

TEST_F(PauseMenuTest, ACartItemIsReportedToTheCart) {
    run("menuitem(1, 'mine', function() picked=1 end) function _update() end");
    press(KEY_P);
    press(KEY_DOWN);
    press(KEY_X);
    EXPECT_EQ(app.pause_menu.page, PAUSE_CLOSED);
    pass();
    EXPECT_EQ(global_int("picked"), 1);
}

TEST_F(PauseMenuTest, TheCartCanSwallowOnePausePress) {
    run("poke(0x5f30, 1) function _update() end");
    press(KEY_P);
    EXPECT_EQ(app.pause_menu.page, PAUSE_CLOSED);
    EXPECT_EQ(vemox_peek(&pstate, wcart.cart, 0x5F30), 0);
    press(KEY_P);
    EXPECT_EQ(app.pause_menu.page, PAUSE_MAIN);
}

TEST_F(PauseMenuTest, LayoutByPixels) {
    run("function _update() end");
    press(KEY_P);
    press(KEY_DOWN);
    cbitmap *page = mebo_create_bitmap(128, 128, 8);
    draw_paused_menu(page);
    int h = (4 * 8 + 8) / 2;  // four items
    // The outline, one row and column inside the tinted box.
    EXPECT_EQ(page->rows[64 - h][24], 7);
    EXPECT_EQ(page->rows[63 + h][103], 7);
    EXPECT_NE(page->rows[63 - h][23], 7);
    // Each label on its row: the selected one a pixel to the right, with the
    // pointer before it.
    cbitmap *expected = mebo_create_bitmap(128, 128, 8);
    for (int i = 0; i < 4; i++) {
        int y = 70 - h + 8 * i;
        mebo_clear_bitmap(expected);
        draw_console_text(expected, paused_menu[i].label, i == 1 ? 35 : 34, y, 7);
        for (int yy = y; yy < y + 5; yy++)
            for (int x = 34; x < 100; x++)
                if (expected->rows[yy][x]) {
                    EXPECT_EQ(page->rows[yy][x], 7) << paused_menu[i].label << " " << x;
                }
    }
    cbitmap *pointer = resource_picture(245);
    ASSERT_NE(pointer, nullptr);
    int py = 70 - h + 8 - 1;
    for (int y = 0; y < pointer->height; y++)
        for (int x = 0; x < pointer->width; x++)
            if (pointer->rows[y][x]) {
                EXPECT_EQ(page->rows[py + y][25 + x], pointer->rows[y][x]);
            }
    mebo_destroy_bitmap(expected);
    mebo_destroy_bitmap(page);
}

// A game controller: SDL's virtual device, START to open, the d-pad to move,
// A to choose.
TEST_F(PauseMenuTest, DrivenByAController) {
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    mebo_joystick_init();
    int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    connect_joystick(index);
    SDL_Joystick *j = SDL_JoystickOpen(index);
    ASSERT_NE(j, nullptr);
    auto pad = [&](int button) {
        for (int down : {1, 0}) {
            SDL_JoystickSetVirtualButton(j, button, static_cast<Uint8>(down));
            SDL_JoystickUpdate();
            SDL_GameControllerUpdate();
            pass();
        }
    };
    SDL_JoystickUpdate();
    SDL_GameControllerUpdate();
    run("function _update() end");  // sees every button at rest
    pad(SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(app.pause_menu.page, PAUSE_MAIN);
    pad(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
    EXPECT_EQ(selected(), "options");
    pad(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(app.pause_menu.page, PAUSE_OPTIONS);
    pad(SDL_CONTROLLER_BUTTON_DPAD_UP);
    pad(SDL_CONTROLLER_BUTTON_DPAD_UP);
    pad(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(app.pause_menu.page, PAUSE_CONTROLS);
    pad(SDL_CONTROLLER_BUTTON_START);
    EXPECT_EQ(app.pause_menu.page, PAUSE_CLOSED);

    SDL_JoystickClose(j);
    disconnect_joystick(SDL_JoystickGetDeviceInstanceID(index));
    SDL_JoystickDetachVirtual(index);
    mebo_joystick_exit();
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
}

}  // namespace
