#pragma once
// Buttons of the eight players: sampling keys and controllers into held
// states, the press-or-repeat state btnp reads, blocking until release, and
// the cart bindings btn, btnp and _update_buttons.
#include <cstdint>

struct lua_State;

constexpr int VEMOX_PLAYERS = 8;
constexpr int VEMOX_BUTTONS = 8;
enum {
    VEMOX_BUTTON_LEFT = 0,
    VEMOX_BUTTON_RIGHT,
    VEMOX_BUTTON_UP,
    VEMOX_BUTTON_DOWN,
    VEMOX_BUTTON_O,
    VEMOX_BUTTON_X,
    VEMOX_BUTTON_PAUSE,
};
// Entries of vemox_button_settings.button_keys: players 0 and 1's left, right,
// up, down, O, X (0-5 and 6-11), then player 0's pause.
enum { VEMOX_BUTTON_KEYS = 13, VEMOX_BUTTON_KEY_PAUSE = 12 };

// Registers: per-player held mirror, first and later repeat delays.
enum {
    VEMOX_REG_BUTTONS = 0x5F4C,
    VEMOX_REG_REPEAT_DELAY = 0x5F5C,
    VEMOX_REG_REPEAT_DELAY_2 = 0x5F5D,
};

struct vemox_buttons {
    int held[VEMOX_PLAYERS][VEMOX_BUTTONS];
    int previous[VEMOX_PLAYERS][VEMOX_BUTTONS];
    int blocked[VEMOX_PLAYERS][VEMOX_BUTTONS];
    int pressed[VEMOX_PLAYERS][VEMOX_BUTTONS];
    int repeat[VEMOX_PLAYERS][VEMOX_BUTTONS];
    // Bit b: button b counts as down; -1 (every bit) means nothing injected.
    int injected[VEMOX_PLAYERS];
    int wheel[2];  // horizontal, vertical wheel movement of the last sample
};

// Input settings the shell fills from config.txt and the command line.
struct vemox_button_settings {
    int button_keys[16];  // scancodes, 0 = the default keys of the row
    int joystick_index;   // the player that controller 0 belongs to
    int glitch_test;      // above 0: buttons 0-5 of every player read at random
};

// The controller reading the sampler uses; tests set it to drive pads
// without hardware. Null reads the framework's controllers.
struct vemox_button_devices {
    void (*joystick)(int index, int *x, int *y, int *buttons);
};
extern vemox_button_devices button_devices;

// How far the player's controller presses a button, 0..255.
int player_button(int button, int player);
// The same from a stick reading and d-pad/button mask (the rule alone).
int stick_button(int button, int x, int y, int pad);
// Keyboard state of a button (or of its keys) of player 0 or 1, plus an
// injected press as bit 0.
int player_key(int button, int player);
// 1 on the pass one of the keys of a button of player 0 or 1 went down
// (never one that went down with Control).
int button_key_went_down(int button, int player);
// Once a pass: the buttons whose key went down count as down at the next
// sample, so that a tap let go before the next tick is not lost.
void note_button_taps();
int is_key_bound(int scancode);

void read_buttons();
void update_buttons();
void block_buttons();
int button_pressed(int button, int player);
int button_pressed_nok(int button, int player);
int get_repeat_delay();
int get_repeat_delay_2();
int get_btnp_update_fps();

// The held mirror at 0x5F4C + player: bits 0-5 from held, bits 6-7 as last
// written (passed in ram_byte). A write sets the six held flags.
int buttons_register_read(int player, int ram_byte);
void buttons_register_write(int player, int value);

int vx_btn(lua_State *L);
int vx_btnp(lua_State *L);
int vx_update_buttons(lua_State *L);
