#pragma once
// The per-pass input step: sleep, key states with new-press and auto-repeat
// detection, platform events, the typed-character queue with its text-input
// emulation, and the window-management hotkeys.
#include <cstdint>

enum { MEBO_NUM_KEYS = 512 };

// Key states: 0 up, 1 down, 3 a new press or an auto-repeat due.
enum { MEBO_KEY_UP = 0, MEBO_KEY_DOWN = 1, MEBO_KEY_NEW = 3 };

// Virtual keys of mebo_get_key_state: either of a pair of keys.
enum {
    MEBO_VKEY_SHIFT = -6,
    MEBO_VKEY_CONTROL = -5,  // control, or a system key
    MEBO_VKEY_ALT = -4,
    MEBO_VKEY_SYSTEM = -3,
    MEBO_VKEY_SPARE = -2,
};

// Scancodes the program names (keyboard usage numbers).
enum {
    MEBO_SCANCODE_A = 4, MEBO_SCANCODE_C = 6, MEBO_SCANCODE_D = 7, MEBO_SCANCODE_E = 8, MEBO_SCANCODE_F = 9,
    MEBO_SCANCODE_M = 16, MEBO_SCANCODE_N = 17, MEBO_SCANCODE_O = 18, MEBO_SCANCODE_P = 19, MEBO_SCANCODE_Q = 20,
    MEBO_SCANCODE_R = 21, MEBO_SCANCODE_S = 22,
    MEBO_SCANCODE_V = 25, MEBO_SCANCODE_W = 26, MEBO_SCANCODE_X = 27, MEBO_SCANCODE_Z = 29,
    MEBO_SCANCODE_6 = 35, MEBO_SCANCODE_0 = 39,
    MEBO_SCANCODE_RETURN = 40, MEBO_SCANCODE_ESCAPE = 41, MEBO_SCANCODE_BACKSPACE = 42, MEBO_SCANCODE_TAB = 43,
    MEBO_SCANCODE_CAPSLOCK = 57, MEBO_SCANCODE_F1 = 58, MEBO_SCANCODE_F4 = 61, MEBO_SCANCODE_F6 = 63,
    MEBO_SCANCODE_F11 = 68, MEBO_SCANCODE_INSERT = 73, MEBO_SCANCODE_DELETE = 76,
    MEBO_SCANCODE_RIGHT = 79, MEBO_SCANCODE_LEFT = 80, MEBO_SCANCODE_DOWN = 81, MEBO_SCANCODE_UP = 82,
    MEBO_SCANCODE_KP_1 = 89, MEBO_SCANCODE_KP_2 = 90, MEBO_SCANCODE_KP_4 = 92, MEBO_SCANCODE_KP_5 = 93,
    MEBO_SCANCODE_KP_6 = 94, MEBO_SCANCODE_KP_8 = 96,
    MEBO_SCANCODE_LCTRL = 224, MEBO_SCANCODE_LSHIFT = 225, MEBO_SCANCODE_LALT = 226,
    MEBO_SCANCODE_RCTRL = 228, MEBO_SCANCODE_RSHIFT = 229, MEBO_SCANCODE_RALT = 230,
};

// Scancodes of the system (GUI) keys, taken from the modifier state.
enum { MEBO_SCANCODE_LSYSTEM = 500, MEBO_SCANCODE_RSYSTEM = 501 };

// Delays of auto-repeat in ms.
enum { MEBO_REPEAT_DELAY = 500, MEBO_REPEAT_INTERVAL = 80 };

enum { MEBO_KEY_BUFFER_SIZE = 32, MEBO_TYPED_MAX = 64 };

// Modifiers held when a key went down, as the platform gave them with the
// press: Control (or a system key), Shift, Alt.
enum { MEBO_MOD_CONTROL = 1, MEBO_MOD_SHIFT = 2, MEBO_MOD_ALT = 4 };

extern uint8_t mebokey[MEBO_NUM_KEYS];
extern uint8_t last_mebokey[MEBO_NUM_KEYS];
extern uint8_t block_mebokey[MEBO_NUM_KEYS];
extern int next_press_t;
extern int mebokey_buffer[MEBO_KEY_BUFFER_SIZE];
extern int mebokey_buffer_pos;
// The modifiers held when each queued character's key went down.
extern int mebokey_buffer_mods[MEBO_KEY_BUFFER_SIZE];
extern int last_inactive_time;
extern int last_ctrl_keypress_t;
extern int sdl_fingerdown;

// Where the input step reads the devices and how a quit ends the process.
// Tests replace them to drive keys and the pointer without hardware; null
// fields use the platform.
struct mebo_input_funcs {
    // Pressed flags by scancode; count receives their number.
    const uint8_t *(*keyboard_state)(int *count);
    // The platform's modifier bits (KMOD_*).
    int (*mod_state)();
    // The pointer in window pixels; returns the platform's button mask.
    uint32_t (*mouse_state)(int *x, int *y);
    // Ends the process with the status, after shutdown.
    void (*end_process)(int status);
};
extern mebo_input_funcs mebo_input;

int mebo_handle_system_messages();
// Before the window is closed: blocked keys held now stay blocked until let go.
void mebo_keys_window_closing();
void mebo_keys_init();
void mebo_keys_exit();
int mebo_get_key_state(int key);
// 1 on the pass a scancode went down (never on an auto-repeat), else 0.
int mebo_key_went_down(int scancode);
// 1 while a scancode that went down with Control (or a system key) held is
// still down, also once Control is let go.
int mebo_key_went_down_with_control(int scancode);
int mebo_get_any_key_down();
int mebo_keypressed();
int mebo_readkey();
// As mebo_readkey; mods (when not null) receives the modifiers held when the
// character's key went down, however soon they were let go.
int mebo_readkey_mods(int *mods);
// Forgets the typed characters not yet read.
void mebo_drop_typed_keys();
const char *mebo_get_key_name(int scancode);
int mebo_is_app_active();

// The character a key makes on a US keyboard, or 0 for none.
int mebo_us_keyboard_char(int keycode, int shift);
