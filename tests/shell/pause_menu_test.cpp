// The pause menu over a running cart, driven by keys and by a controller.
#include <SDL.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/browser_link.h"
#include "console/mem.h"
#include "console/shell_link.h"
#include "framework/controllers.h"
#include "framework/gfx.h"
#include "framework/video.h"
#include "shell/pause_menu.h"
#include "shell/player_fixture.h"
#include "shell/ui_draw.h"
#include "support/colliding_texts.h"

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
        for (int i = 0; i < app.pause_menu.count; i++) out.push_back(app.pause_menu.items[i].label);
        return out;
    }
    std::string selected() { return app.pause_menu.items[app.pause_menu.selected].label; }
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
    EXPECT_EQ(app.pause_menu.items[2].type, PAUSE_CART_ITEM + 3);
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

// The controls page names each player's keys as they are: every label reads
// as its text in the console font, and the keys it names press its buttons.
TEST_F(PauseMenuTest, ControlsPageNamesTheKeysThatPressTheButtons) {
    struct key_label {
        int y, x;  // on the page
        const char *text;
        int player;
        std::vector<std::pair<int, int>> key_buttons;  // scancode, button
    };
    const key_label key_labels[] = {
        {31, 70, "arrows", 0, {{KEY_LEFT, 0}, {KEY_RIGHT, 1}, {KEY_UP, 2}, {KEY_DOWN, 3}}},
        {42, 54, "z / x", 0, {{KEY_Z, 4}, {KEY_X, 5}}},
        {58, 70, "s f e d", 1, {{22, 0}, {9, 1}, {8, 2}, {7, 3}}},
        {69, 54, "lshift / a", 1, {{225, 4}, {4, 5}}},
    };
    run("function _update() end");
    cbitmap *page = mebo_create_bitmap(128, 128, 8);
    cbitmap *expected = mebo_create_bitmap(128, 128, 8);
    draw_paused_controls_menu(page);
    for (const key_label &l : key_labels) {
        SCOPED_TRACE(l.text);
        mebo_rectfill(expected, 0, 0, 128, 128, 1);
        draw_console_text(expected, l.text, l.x, l.y, 6);
        // The label's rows as ink and blank, from beside the button marks to
        // the box's edge.
        for (int y = l.y; y < l.y + 5; y++) {
            std::string shown, wanted;
            for (int x = l.x - 2; x < 108; x++) {
                shown += page->rows[y][x] == 6 ? '#' : '.';
                wanted += expected->rows[y][x] == 6 ? '#' : '.';
            }
            EXPECT_EQ(shown, wanted) << "row " << y;
        }
        for (auto [key, button] : l.key_buttons) {
            pass({key});
            EXPECT_GT(pstate.buttons.held[l.player][button], 0) << "key " << key;
            pass();
        }
    }
    mebo_destroy_bitmap(page);
    mebo_destroy_bitmap(expected);
}

// A tap let go within a pass too short for a tick still presses its button
// once: in the menu and in the cart.
TEST_F(PauseMenuTest, ATapBetweenTwoTicksIsNotLost) {
    run("n=0 function _update() if btnp(5) then n+=1 end end");
    pstate.frame_credit = 0;
    pass({KEY_X}, 1);
    pass({}, 1);
    for (int i = 0; i < 10; i++) pass();
    EXPECT_EQ(global_int("n"), 1);
    press(KEY_P);
    ASSERT_EQ(selected(), "continue");
    pstate.frame_credit = 0;
    pass({KEY_DOWN}, 1);
    pass({}, 1);
    for (int i = 0; i < 10; i++) pass();
    EXPECT_EQ(selected(), "options");
    // Right after the menu opens, before any tick has seen the keys again:
    // only the key that opened it waits for its release.
    press(KEY_ESCAPE);
    pass({KEY_P});
    ASSERT_EQ(selected(), "continue");
    pstate.frame_credit = 0;
    pass({KEY_DOWN}, 1);
    pass({}, 1);
    for (int i = 0; i < 10; i++) pass();
    EXPECT_EQ(selected(), "options");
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

TEST_F(PauseMenuTest, StatRebuildsTheMenuBeforeReadingItsEdges) {
    run("function _update() top, bottom = stat(13), stat(15) end");
    pass();
    EXPECT_EQ(global_int("top"), 59);
    EXPECT_EQ(global_int("bottom"), 68);
    press(KEY_P);  // four items shown
    ASSERT_EQ(app.pause_menu.count, 4);
    press(KEY_ESCAPE);
    pass();
    EXPECT_EQ(global_int("top"), 59) << "a closed menu has no items";
    EXPECT_EQ(global_int("bottom"), 68);
    // With the main page open the edges frame its four items: 8 x 4 + 9 apart.
    app.pause_menu.page = PAUSE_MAIN;
    app.pause_menu.count = 0;
    EXPECT_EQ(shell_link.pause_menu_item_count(), 4);
    app.pause_menu.page = PAUSE_CLOSED;
}

TEST_F(PauseMenuTest, TheFavouriteItemTogglesAndShowsItsStar) {
    static std::string toggled;
    static int favourite;
    toggled.clear();
    favourite = 0;
    browser_link.toggle_favourite = [](const char *lid, const char *path) {
        toggled = std::string(lid) + "|" + path;
        favourite = !favourite;
    };
    browser_link.is_favourite = [](const char *, const char *) { return favourite; };
    run("function _update() end");
    std::snprintf(pstate.cart_id, sizeof pstate.cart_id, "jump-12");
    std::snprintf(pstate.path_below_root, sizeof pstate.path_below_root, "games/jump-12.vx");
    press(KEY_P);
    add_paused_menu_item("favourite", PAUSE_FAVOURITE);  // the player never adds it
    int index = app.pause_menu.count - 1;
    int h = (app.pause_menu.count * 8 + 8) / 2, star_y = 70 - h + 8 * index - 1;
    cbitmap *star = resource_picture(188);
    ASSERT_NE(star, nullptr);
    cbitmap *page = mebo_create_bitmap(128, 128, 8);
    // Each ink pixel of the star as the page shows it: colour 13 until the
    // cart is a favourite, then the star's own colours.
    auto star_matches = [&](bool own_colours) {
        mebo_clear_bitmap(page);
        draw_paused_menu(page);
        for (int y = 0; y < star->height; y++)
            for (int x = 0; x < star->width; x++)
                if (star->rows[y][x] && page->rows[star_y + y][74 + x] != (own_colours ? star->rows[y][x] : 13))
                    return false;
        return true;
    };
    EXPECT_TRUE(star_matches(false));
    press(KEY_UP);  // the last item
    press(KEY_X);
    EXPECT_EQ(toggled, "jump-12|games/jump-12.vx");
    EXPECT_EQ(app.pause_menu.page, PAUSE_MAIN) << "the menu stays open";
    EXPECT_TRUE(star_matches(true));
    mebo_destroy_bitmap(page);
    browser_link.toggle_favourite = nullptr;
    browser_link.is_favourite = nullptr;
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
        draw_console_text(expected, app.pause_menu.items[i].label, i == 1 ? 35 : 34, y, 7);
        for (int yy = y; yy < y + 5; yy++)
            for (int x = 34; x < 100; x++)
                if (expected->rows[yy][x]) {
                    EXPECT_EQ(page->rows[yy][x], 7) << app.pause_menu.items[i].label << " " << x;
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

// A label of wide glyphs, or of UTF-8 text whose bytes the console font
// shows as wide glyphs, is cut to what fits inside the box: nothing of it
// reaches the outline, selected (a pixel further right) or not.
TEST_F(PauseMenuTest, WideLabelsAreCutToStayInsideTheBox) {
    const std::string wide = "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8a\x8b\x8c\x8d\x8e\x8f";
    const std::string utf8 = "\xc3\xb1" "and\xc3\xba est\xc3\xa1 aqu\xc3\xad";  // four accented letters
    struct {
        std::string label, shown;
    } cases[] = {
        {wide, wide.substr(0, 8)},
        {utf8, utf8.substr(0, 12)},
        {"sixteen of ascii", "sixteen of ascii"},
    };
    cbitmap *page = mebo_create_bitmap(128, 128, 8);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        run("menuitem(1, " + script_literal(c.label) + ") function _update() end");
        press(KEY_P);
        ASSERT_EQ(items()[1], c.shown);
        for (bool selected : {false, true}) {
            if (selected) press(KEY_DOWN);
            mebo_clear_bitmap(page);
            draw_paused_menu(page);
            int y = 70 - (app.pause_menu.count * 8 + 8) / 2 + 8;
            int right = -1;  // the label's right-most ink, left of the outline's column
            for (int yy = y; yy < y + 5; yy++)
                for (int x = 34; x < 128; x++)
                    if (page->rows[yy][x] == 7 && x != 103) right = std::max(right, x);
            EXPECT_LE(right, 101) << (selected ? "selected" : "not selected");
            EXPECT_GE(right, 90) << "a label cut no more than it needs";
        }
        press(KEY_ESCAPE);
    }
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
