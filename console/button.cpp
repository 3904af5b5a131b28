#include "console/button.h"

#include "console/api_args.h"
#include "console/mem.h"
#include "console/script_services.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "framework/controllers.h"
#include "framework/keys0.h"
#include "framework/math.h"
#include "framework/mebo.h"
#include "lua/lua.h"

vemox_button_devices button_devices;

namespace {

// Game-controller button bits.
enum {
    PAD_A = 1 << 0, PAD_B = 1 << 1, PAD_X = 1 << 2, PAD_Y = 1 << 3, PAD_START = 1 << 6,
    PAD_UP = 1 << 11, PAD_DOWN = 1 << 12, PAD_LEFT = 1 << 13, PAD_RIGHT = 1 << 14,
};

// One row of keys: the default keys, and the extra keys that a configured
// key replaces too. Zero ends a list.
struct key_row {
    int settings_entry;
    int keys[4];
    int extra[3];
};

// Rows by [player][button]; player 1's pause and every button 7 have none.
const key_row key_rows[2][7] = {
    {
        {0, {MEBO_SCANCODE_LEFT}, {MEBO_SCANCODE_KP_4}},
        {1, {MEBO_SCANCODE_RIGHT}, {MEBO_SCANCODE_KP_6}},
        {2, {MEBO_SCANCODE_UP}, {MEBO_SCANCODE_KP_8}},
        {3, {MEBO_SCANCODE_DOWN}, {MEBO_SCANCODE_KP_5}},
        {4, {MEBO_SCANCODE_Z, MEBO_SCANCODE_C, MEBO_SCANCODE_N}, {MEBO_SCANCODE_KP_1, MEBO_SCANCODE_INSERT}},
        {5, {MEBO_SCANCODE_X, MEBO_SCANCODE_V, MEBO_SCANCODE_M}, {MEBO_SCANCODE_KP_2, MEBO_SCANCODE_DELETE}},
        {VEMOX_BUTTON_KEY_PAUSE, {MEBO_SCANCODE_P, MEBO_SCANCODE_RETURN}, {MEBO_SCANCODE_ESCAPE}},
    },
    {
        {6, {MEBO_SCANCODE_S}, {}},
        {7, {MEBO_SCANCODE_F}, {}},
        {8, {MEBO_SCANCODE_E}, {}},
        {9, {MEBO_SCANCODE_D}, {}},
        {10, {MEBO_SCANCODE_LSHIFT, MEBO_SCANCODE_TAB, MEBO_SCANCODE_W}, {}},
        {11, {MEBO_SCANCODE_A, MEBO_SCANCODE_Q}, {}},
        {-1, {}, {}},
    },
};

bool pause_menu_open() { return shell_pause_menu_page() != 0; }

// A cart runs with the pause menu closed: only then does Escape pause.
bool cart_in_play() { return pstate.mode == VEMOX_MODE_RUNNING && pstate.running && !pause_menu_open(); }

// A key that went down with Control is a hotkey's: it presses no button
// until it is released, also when Control is let go first.
int key_state(int scancode) {
    return mebo_key_went_down_with_control(scancode) ? MEBO_KEY_UP : mebo_get_key_state(scancode);
}

int reg(int address) { return vemox_peek(&pstate, wcart.cart, address) & 0xFF; }

// Updates until a new press repeats (with its + 1, since the counter is
// stepped on the update of the press).
int first_delay() {
    if (pause_menu_open()) return 16;
    int d = reg(VEMOX_REG_REPEAT_DELAY);
    if (d == 0) d = 15;
    if (mebo_state.paused || pstate.fps_setting <= 0) return d + 1;
    return d * pstate.fps_setting / 30 + 1;
}

int later_delay() {
    if (pause_menu_open()) return 4;
    int d = reg(VEMOX_REG_REPEAT_DELAY_2);
    if (d == 0) d = 4;
    if (mebo_state.paused || pstate.fps_setting <= 0) return d;
    return d * pstate.fps_setting / 30;
}

bool valid(int button, int player) {
    return button >= 0 && button < VEMOX_BUTTONS && player >= 0 && player < VEMOX_PLAYERS;
}

bool injected(int button, int player) {
    int bits = pstate.buttons.injected[player];
    return bits != -1 && (bits >> button & 1);
}

}  // namespace

int stick_button(int button, int x, int y, int pad) {
    switch (button) {
    case VEMOX_BUTTON_O: return pad & (PAD_A | PAD_Y) ? 255 : 0;
    case VEMOX_BUTTON_X: return pad & (PAD_B | PAD_X) ? 255 : 0;
    case VEMOX_BUTTON_PAUSE: return pad & PAD_START ? 255 : 0;
    case VEMOX_BUTTON_LEFT:
    case VEMOX_BUTTON_RIGHT:
    case VEMOX_BUTTON_UP:
    case VEMOX_BUTTON_DOWN: break;
    default: return 0;
    }
    // In 64 bits: the halves of -32768 squared reach 2^29 each.
    int64_t distance = int64_t(x) * (x / 2) + int64_t(y) * (y / 2);
    if (distance <= 0x8000000) {
        static const int dpad[4] = {PAD_LEFT, PAD_RIGHT, PAD_UP, PAD_DOWN};
        return pad & dpad[button] ? 255 : 0;
    }
    int v = 0;
    switch (button) {
    case VEMOX_BUTTON_LEFT: v = -(x / 128); break;
    case VEMOX_BUTTON_RIGHT: v = x / 128; break;
    case VEMOX_BUTTON_UP: v = -(y / 128); break;
    default: v = y / 128; break;
    }
    return v < 0 ? 0 : v > 255 ? 255 : v;
}

int player_button(int button, int player) {
    if (player < 0 || player >= VEMOX_PLAYERS || button < 0 || button >= 7) return 0;
    int x = 0, y = 0, pad = 0;
    int index = player - pstate.button_settings.joystick_index;
    if (button_devices.joystick)
        button_devices.joystick(index, &x, &y, &pad);
    else
        mebo_get_joystick(index, &x, &y, &pad);
    return stick_button(button, x, y, pad);
}

namespace {

// The keys that press a button of player 0 or 1 now: its configured key, or
// the row's default and extra keys (Escape only while a cart is in play).
// Returns their number.
int button_keys(int button, int player, int (&keys)[8]) {
    if (!valid(button, player) || player > 1 || button > VEMOX_BUTTON_PAUSE) return 0;
    const key_row &row = key_rows[player][button];
    if (row.settings_entry < 0) return 0;
    int n = 0;
    if (int configured = pstate.button_settings.button_keys[row.settings_entry]) {
        keys[n++] = configured;
        return n;
    }
    for (int k : row.keys)
        if (k) keys[n++] = k;
    for (int k : row.extra)
        if (k && !(k == MEBO_SCANCODE_ESCAPE && !cart_in_play())) keys[n++] = k;
    return n;
}

}  // namespace

int player_key(int button, int player) {
    if (!valid(button, player)) return 0;
    int state = injected(button, player) ? 1 : 0;
    int keys[8];
    int n = button_keys(button, player, keys);
    bool configured = n > 0 && pstate.button_settings.button_keys[key_rows[player][button].settings_entry] != 0;
    for (int i = 0; i < n; i++) {
        // Ctrl+M is the mute hotkey, so M only presses X without Ctrl.
        if (!configured && keys[i] == MEBO_SCANCODE_M && mebo_get_key_state(MEBO_VKEY_CONTROL)) continue;
        state |= key_state(keys[i]);
    }
    return state;
}

int button_key_went_down(int button, int player) {
    int keys[8];
    int n = button_keys(button, player, keys);
    for (int i = 0; i < n; i++)
        if (mebo_key_went_down(keys[i]) && !mebo_key_went_down_with_control(keys[i])) return 1;
    return 0;
}

void note_button_taps() {
    for (int p = 0; p < 2; p++)
        for (int b = 0; b <= VEMOX_BUTTON_PAUSE; b++)
            if (button_key_went_down(b, p)) pstate.tapped[p][b] = 1;
}

int is_key_bound(int scancode) {
    for (int i = 0; i < 6; i++)
        if (pstate.button_settings.button_keys[i] == scancode) return 1;
    return 0;
}

void read_buttons() {
    vemox_buttons &b = pstate.buttons;
    for (auto &row : b.held)
        for (int &h : row) h = 0;
    if (pstate.button_settings.glitch_test > 0) {
        for (auto &row : b.held)
            for (int i = 0; i < 6; i++) row[i] = static_cast<int>(mebo_random(2));
        return;
    }
    int first = first_delay();
    for (int p = 0; p < VEMOX_PLAYERS; p++) {
        for (int i = 0; i < VEMOX_BUTTONS; i++) {
            bool down = player_key(i, p) != 0 || player_button(i, p) > 128 || (p < 2 && pstate.tapped[p][i]);
            if (!down) {
                b.blocked[p][i] = 0;
            } else if (!b.blocked[p][i]) {
                b.held[p][i] = 1;
                if (!b.previous[p][i]) b.repeat[p][i] = first;
            }
        }
    }
    for (auto &row : pstate.tapped)
        for (int &t : row) t = 0;
    b.wheel[0] = mebo_state.wheel_total_x;
    b.wheel[1] = mebo_state.wheel_total_y;
    mebo_state.wheel_total_x = mebo_state.wheel_total_y = 0;
}

void update_buttons() {
    vemox_buttons &b = pstate.buttons;
    bool sample_first = cart_in_play();
    if (sample_first) read_buttons();
    for (int p = 0; p < VEMOX_PLAYERS; p++)
        for (int i = 0; i < VEMOX_BUTTONS; i++) {
            b.pressed[p][i] = b.held[p][i] && !b.blocked[p][i] && (!b.previous[p][i] || b.repeat[p][i] == 1);
            b.previous[p][i] = b.held[p][i];
        }
    if (reg(VEMOX_REG_REPEAT_DELAY) != 255) {
        int later = later_delay();
        for (auto &row : b.repeat)
            for (int &r : row)
                if (r > 0 && --r == 0) r = later;
    }
    if (!sample_first) read_buttons();
}

void block_buttons() {
    vemox_buttons &b = pstate.buttons;
    int first = first_delay();
    for (int p = 0; p < VEMOX_PLAYERS; p++)
        for (int i = 0; i < VEMOX_BUTTONS; i++) {
            // Only a button down now waits for its release: one pressed
            // before the next sample is a new press.
            bool down = b.held[p][i] || player_key(i, p) != 0 || player_button(i, p) > 128;
            b.held[p][i] = 0;
            b.blocked[p][i] = down ? 1 : 0;
            b.repeat[p][i] = first;
        }
}

int button_pressed(int button, int player) {
    if (!valid(button, player)) return 0;
    const vemox_buttons &b = pstate.buttons;
    if (!b.held[player][button]) return 0;
    return !b.previous[player][button] || b.repeat[player][button] == 1;
}

int button_pressed_nok(int button, int player) {
    // The controller confirms: the stick outside its dead zone, the d-pad
    // inside it, or the pad button, which is what player_button reads.
    return button_pressed(button, player) && player_button(button, player) != 0;
}

int get_repeat_delay() {
    if (pause_menu_open()) return 15;
    int d = reg(VEMOX_REG_REPEAT_DELAY);
    return d ? d : 15;
}

int get_repeat_delay_2() {
    if (pause_menu_open()) return 4;
    int d = reg(VEMOX_REG_REPEAT_DELAY_2);
    return d ? d : 4;
}

int get_btnp_update_fps() {
    if (mebo_state.paused || pause_menu_open()) return 30;
    return pstate.fps_setting > 0 ? pstate.fps_setting : 30;
}

int buttons_register_read(int player, int ram_byte) {
    int v = ram_byte & 0xC0;
    if (player < 0 || player >= VEMOX_PLAYERS) return v;
    for (int i = 0; i < 6; i++)
        if (pstate.buttons.held[player][i]) v |= 1 << i;
    return v;
}

void buttons_register_write(int player, int value) {
    if (player < 0 || player >= VEMOX_PLAYERS) return;
    for (int i = 0; i < 6; i++) pstate.buttons.held[player][i] = value >> i & 1;
}

// btn and btnp share everything but the state they read.
static int read_button_state(lua_State *L, const int (&state)[VEMOX_PLAYERS][VEMOX_BUTTONS]) {
    int n = lua_gettop(L);
    if (n == 0) {
        int bits = 0;
        for (int p = 0; p < 2; p++)
            for (int i = 0; i < VEMOX_BUTTONS; i++)
                if (state[p][i]) bits |= 1 << (p * 8 + i);
        push_int(L, bits);
        return 1;
    }
    spend_cpu(4);
    int button = arg_int(L, 1);
    button = button < 0 ? 0 : button > 7 ? 7 : button;
    int player = n >= 2 ? arg_int(L, 2) : 0;
    bool on = player >= 0 && player < VEMOX_PLAYERS && state[player][button];
    lua_pushboolean(L, on);
    return 1;
}

int vx_btn(lua_State *L) { return read_button_state(L, pstate.buttons.held); }

int vx_btnp(lua_State *L) { return read_button_state(L, pstate.buttons.pressed); }

int vx_update_buttons(lua_State *L) {
    pstate.ticks += arg_int(L, 1);
    update_buttons();
    return 0;
}
