// Buttons: key rows, controllers, repeat timing, blocking and the bindings.
#include <cstring>
#include <vector>

#include "api_fixture.h"
#include "console/button.h"
#include "console/mem.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "framework/keys0.h"

namespace {

// One controller as the fake device reports it: stick x and y, and the pad's button bits.
struct pad_reading {
    int x, y, buttons;
};
pad_reading pads[8];
// Indexes outside 0 to 7 read as an idle controller rather than past the array.
void fake_joystick(int index, int *x, int *y, int *buttons) {
    pad_reading r = index >= 0 && index < 8 ? pads[index] : pad_reading{};
    *x = r.x, *y = r.y, *buttons = r.buttons;
}

// A nonzero value means a pause-menu page is showing, which stops Escape from counting as button
// 6.
int menu_page;
int fake_menu_page() { return menu_page; }

// Scancodes used below.
enum { LEFT = 80, Z = 29, C = 6, N = 17, X = 27, V = 25, M = 16, P = 19, ESC = 41, KP1 = 89, INS = 73,
       LCTRL = 224, S = 22, Q = 20, J = 13 };

struct Buttons : ::testing::Test {
    api_state s{{{"btn", vx_btn}, {"btnp", vx_btnp}, {"_update_buttons", vx_update_buttons}}};

    // Clears every piece of button state the tests read, so no test sees another's keys. An
    // injected value of -1 means nothing is injected. The RAM range zeroed includes the registers
    // poked below (0x5F4C to 0x5F53, 0x5F5C and 0x5F5D), and 30 fps sets the default repeat
    // timing.
    void SetUp() override {
        memset(&pstate.buttons, 0, sizeof pstate.buttons);
        for (int &i : pstate.buttons.injected) i = -1;
        memset(pstate.ram + 0x5F00, 0, 0x80);
        memset(mebokey, 0, sizeof mebokey);
        memset(last_mebokey, 0, sizeof last_mebokey);
        memset(block_mebokey, 0, sizeof block_mebokey);
        memset(pads, 0, sizeof pads);
        pstate.button_settings = {};
        button_devices = {fake_joystick};
        menu_page = 0;
        shell_link.pause_menu_page = fake_menu_page;
        pstate.mode = VEMOX_MODE_RUNNING;
        pstate.running = 1;
        pstate.fps_setting = 30;
    }
    // Unhooks the fake device and menu callback so later code never reaches this file's statics.
    void TearDown() override {
        button_devices = {};
        shell_link.pause_menu_page = nullptr;
        memset(mebokey, 0, sizeof mebokey);
    }
    static void key(int scancode, bool down) { mebokey[scancode] = down ? 1 : 0; }
    // The updates, of n, on which button 0 of player 0 is pressed while
    // its key is held the whole time.
    static std::vector<int> presses_while_held(int n) {
        std::vector<int> at;
        key(LEFT, true);
        for (int i = 0; i < n; i++) {
            update_buttons();
            if (pstate.buttons.pressed[0][0]) at.push_back(i);
        }
        key(LEFT, false);
        return at;
    }
    // Takes one sample with read_buttons and reports only the held state, not pressed.
    static bool held(int button, int player = 0) {
        read_buttons();
        return pstate.buttons.held[player][button];
    }
};

TEST_F(Buttons, RepeatTimingFollowsTheFrameRateAndDelays) {
    // At 30 fps: the press is on update 0, the first repeat 15 updates later, then one every 4
    // (15, 19, 23, 27). At 60 fps both delays double: 30, then every 8 (38, 46).
    EXPECT_EQ(presses_while_held(28), (std::vector<int>{0, 15, 19, 23, 27}));
    // One update with the key up, so the next hold starts as a fresh press.
    update_buttons();
    pstate.fps_setting = 60;
    EXPECT_EQ(presses_while_held(47), (std::vector<int>{0, 30, 38, 46}));
    update_buttons();
    // Delays of 2 and 1 updates at 30 fps.
    pstate.fps_setting = 30;
    // 0x5F5C sets the first delay and 0x5F5D the later ones, giving presses at 0, then 2, 3, 4 and
    // 5.
    pstate.ram[0x5F5C] = 2, pstate.ram[0x5F5D] = 1;
    EXPECT_EQ(presses_while_held(6), (std::vector<int>{0, 2, 3, 4, 5}));
    update_buttons();
    // 255 switches repeats off: only the update of the press.
    pstate.ram[0x5F5C] = 255;
    EXPECT_EQ(presses_while_held(40), (std::vector<int>{0}));
}

TEST_F(Buttons, AButtonHeldAtStartCountsOnlyAfterARelease) {
    key(Z, true);
    // Z (button 4) is down when blocking starts, so it stays neither held nor pressed until the
    // key has gone up once.
    block_buttons();
    for (int i = 0; i < 20; i++) {
        update_buttons();
        EXPECT_FALSE(pstate.buttons.held[0][4]);
        EXPECT_FALSE(pstate.buttons.pressed[0][4]);
    }
    key(Z, false);
    update_buttons();
    key(Z, true);
    update_buttons();
    EXPECT_TRUE(pstate.buttons.pressed[0][4]);
}

TEST_F(Buttons, KeyRows) {
    struct row_case {
        std::vector<int> keys;
        int button, player;
        bool down;
    } cases[] = {
        {{Z}, 4, 0, true},         {{C}, 4, 0, true},         {{N}, 4, 0, true},
        {{KP1}, 4, 0, true},       {{INS}, 4, 0, true},       {{X}, 5, 0, true},
        {{M}, 5, 0, true},         {{LCTRL, M}, 5, 0, false}, {{LCTRL, X}, 5, 0, true},
        {{LCTRL, V}, 5, 0, true},  {{P}, 6, 0, true},         {{ESC}, 6, 0, true},
        {{S}, 0, 1, true},         {{Q}, 5, 1, true},         {{P}, 6, 1, false},
        {{Z}, 4, 1, false},        {{LEFT}, 0, 2, false},     {{J}, 7, 0, false},
    };
    // Each case holds its keys, samples, then releases them. Ctrl with M does not make button 5,
    // while Ctrl with X or V still does. Player 1 has its own row (S is button 0, Q is button 5),
    // but P and Z are not in it.
    for (auto &c : cases) {
        for (int k : c.keys) key(k, true);
        EXPECT_EQ(held(c.button, c.player), c.down) << "key " << c.keys.back() << " button " << c.button;
        for (int k : c.keys) key(k, false);
    }
    // A configured key replaces every key of its row, extras too.
    pstate.button_settings.button_keys[4] = J;
    for (int k : {Z, C, N, KP1, INS}) {
        key(k, true);
        EXPECT_FALSE(held(4)) << k;
        key(k, false);
    }
    key(J, true);
    EXPECT_TRUE(held(4));
    // Once button 4 is configured to J, is_key_bound reports J and no longer the default Z.
    EXPECT_TRUE(is_key_bound(J));
    EXPECT_FALSE(is_key_bound(Z));
}

TEST_F(Buttons, EscapePausesOnlyWhileACartPlays) {
    // Each step below changes one condition: a menu page showing, the cart not running, or the
    // prompt mode. Any one of these drops Escape.
    key(ESC, true);
    EXPECT_TRUE(held(6));
    menu_page = 1;
    EXPECT_FALSE(held(6));
    menu_page = 0;
    pstate.running = 0;
    EXPECT_FALSE(held(6));
    pstate.running = 1;
    pstate.mode = VEMOX_MODE_PROMPT;
    EXPECT_FALSE(held(6));
    // P and Return pause in any mode.
    key(P, true);
    EXPECT_TRUE(held(6));
}

TEST_F(Buttons, ControllerSticksAndPads) {
    // Stick x against the dead zone: at 16,384 the d-pad is read, beyond it
    // the stick, which must pass 128 after the division by 128.
    struct stick_case {
        int x, y, pad, button, value;
    } cases[] = {
        {16384, 0, 1 << 14, 1, 255}, {16384, 0, 0, 1, 0},     {16385, 0, 1 << 14, 1, 128},
        {16512, 0, 0, 1, 129},       {-32768, 0, 0, 0, 255},  {-32768, 0, 0, 1, 0},
        {0, 20000, 0, 3, 156},       {0, -20000, 1 << 12, 3, 0}, {0, 0, 1 << 11, 2, 255},
        {0, 0, 1 << 3, 4, 255},      {0, 0, 1 << 2, 5, 255},  {0, 0, 1 << 6, 6, 255},
        {0, 0, 0x7FFF, 7, 0},        {-32768, -32768, 0, 2, 255},
    };
    // Worked cases: 16385 divided by 128 is 128, which is not past 128, so it gives 128. 16512
    // gives 129, and y 20000 gives 156. At exactly 16384 the d-pad bit decides, giving 255 or 0.
    for (auto &c : cases)
        EXPECT_EQ(stick_button(c.button, c.x, c.y, c.pad), c.value) << c.x << "," << c.y << " button " << c.button;

    // Pads begin at player joystick_index; more than 128 presses.
    pstate.button_settings.joystick_index = 1;
    pads[0] = {16512, 0, 0};
    pads[1] = {16385, 0, 1 << 14};
    // With joystick_index 1, player p reads pads[p - 1]. Player 1 gets 16512, which is 129 and
    // counts as held. Player 2 gets 16385, which is 128 and does not count as held.
    EXPECT_FALSE(held(1, 0));
    EXPECT_TRUE(held(1, 1));
    EXPECT_FALSE(held(1, 2));
    EXPECT_EQ(player_button(1, 1), 129);
    // Players outside 0 to 7 read 0.
    EXPECT_EQ(player_button(1, 8), 0);
    EXPECT_EQ(player_button(1, -1), 0);

    // A press the controller confirms, and one only a key makes, as the
    // menus see them: sampled after the update.
    pstate.mode = VEMOX_MODE_PROMPT;
    pstate.button_settings.joystick_index = 0;
    pads[0] = {0, 0, 1 << 14};
    update_buttons();
    EXPECT_TRUE(button_pressed(1, 0));
    EXPECT_TRUE(button_pressed_nok(1, 0));
    // The controller press is released first, so the key X press stands alone.
    pads[0] = {};
    update_buttons();
    key(X, true);
    update_buttons();
    EXPECT_TRUE(button_pressed(5, 0));
    EXPECT_FALSE(button_pressed_nok(5, 0));
    EXPECT_FALSE(button_pressed(5, 8));
}

TEST_F(Buttons, BindingsClampAndPack) {
    key(LEFT, true);
    key(P, true);
    key(S, true);
    update_buttons();
    const std::pair<const char *, const char *> cases[] = {
        {"btn(0), btn(-1), btn(-0.5), btn(9), btn(7), btn(0, 8), btn(0, -1), btn(0, 1)",
         "true true true false false false false true"},
        {"btn(), btnp(), btnp(0), btnp(0, 0.5), btnp(0, nil)", "321 321 true true true"},
    };
    // Player 0 holds LEFT (button 0) and P (button 6), and player 1 holds S (bit 8), so btn()
    // packs to 1 + 64 + 256 = 321. Button -1 and -0.5 read as button 0. Button 9, button 7, player
    // 8 and player -1 read false. btnp() is also 321 because this update is the press.
    for (auto &c : cases) EXPECT_EQ(s.values(c.first), c.second) << c.first;
    // With arguments 4 units each, without none.
    EXPECT_EQ(s.charge("btn", "0"), 8);
    EXPECT_EQ(s.charge("btnp", "0, 1"), 8);
    EXPECT_EQ(s.charge("btn", ""), 0);
}

TEST_F(Buttons, UpdateBindingAdvancesTicks) {
    pstate.ticks = 10;
    // The call returns no values and advances ticks by its argument, 10 to 12.
    EXPECT_EQ(s.values("_update_buttons(2)"), "(none)");
    EXPECT_EQ(pstate.ticks, 12);
}

TEST_F(Buttons, TheHeldMirrorRegisters) {
    // Bit 0 of 0x5F4C is player 0's button 0. The sample rewrites the low bits from the keys and
    // leaves bits 6 and 7 as poked: 0xC1, then 0xC0, then 0xC1 with LEFT down.
    vemox_poke(&pstate, nullptr, 0x5F4C, 0xC1);
    EXPECT_EQ(s.values("btn(0), btn(1)"), "true false");
    EXPECT_EQ(vemox_peek(&pstate, nullptr, 0x5F4C), 0xC1);  // bits 6 and 7 as poked
    read_buttons();  // the next sample clears it
    EXPECT_EQ(s.values("btn(0)"), "false");
    EXPECT_EQ(vemox_peek(&pstate, nullptr, 0x5F4C), 0xC0);
    key(LEFT, true);
    read_buttons();
    EXPECT_EQ(vemox_peek(&pstate, nullptr, 0x5F4C), 0xC1);
    // 0x5F4C + 7 is player 7's register. 0x3F sets buttons 0 to 5, so button 5 is held and button
    // 6 is not.
    vemox_poke(&pstate, nullptr, 0x5F53, 0x3F);
    EXPECT_EQ(s.values("btn(5, 7), btn(6, 7)"), "true false");
}

TEST_F(Buttons, InjectedBitsAndGlitchTest) {
    // Injected bits hold buttons of that player without any key. player_key reports 1 for an
    // injected button.
    pstate.buttons.injected[3] = 1 << 5;
    EXPECT_TRUE(held(5, 3));
    EXPECT_EQ(player_key(5, 3), 1);
    pstate.buttons.injected[3] = -1;
    EXPECT_FALSE(held(5, 3));

    // Over 20 samples, the held bits of all players are ORed by button position into seen.
    pstate.button_settings.glitch_test = 1;
    int seen = 0;
    for (int i = 0; i < 20; i++) {
        read_buttons();
        for (int p = 0; p < 8; p++)
            for (int b = 0; b < 8; b++) {
                seen |= pstate.buttons.held[p][b] << b;
            }
    }
    EXPECT_EQ(seen, 0x3F);  // buttons 0-5 at random, 6 and 7 never
}

}  // namespace
