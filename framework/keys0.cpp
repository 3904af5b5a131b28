#include "framework/keys0.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "framework/config.h"
#include "framework/controllers.h"
#include "framework/display_x.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "framework/video.h"
#include "framework/sdl_library.h"

uint8_t mebokey[MEBO_NUM_KEYS];
uint8_t last_mebokey[MEBO_NUM_KEYS];
uint8_t block_mebokey[MEBO_NUM_KEYS];
int next_press_t = 0;
int mebokey_buffer[MEBO_KEY_BUFFER_SIZE];
int mebokey_buffer_pos = 0;
int mebokey_buffer_mods[MEBO_KEY_BUFFER_SIZE];
int last_inactive_time = 0;
int last_ctrl_keypress_t = 0;
int sdl_fingerdown = 0;

mebo_input_funcs mebo_input = {nullptr, nullptr, nullptr, nullptr};

// Keys that went down while Control was held, until they are released.
static uint8_t with_control[MEBO_NUM_KEYS];

// A blocked key held while its window is closed (a fullscreen toggle makes a
// new one). The platform may forget held keys with the window, and the key's
// next auto-repeat then arrives as a new press. Its block lasts until the key
// is seen let go: repeated then released as any held key, or released before
// any repeat, which shows that the press was a new one: it is taken then.
enum {
    CARRIED_NO,
    CARRIED_HELD,       // down as the window closed
    CARRIED_FORGOTTEN,  // since read as up: no telling whether it was let go
    CARRIED_PRESSED,    // down again, as a repeat or a new press
};
static uint8_t carried[MEBO_NUM_KEYS];
static int carried_sym[MEBO_NUM_KEYS];        // the key code of a press taken at its release
static uint16_t carried_mods[MEBO_NUM_KEYS];  // and the modifiers held with it

// The press being taken: its modifiers are the ones the platform gave with
// it, held when the key went down. A quick chord (Ctrl down, V down and up,
// Ctrl up) has let go of them before the keyboard is next read, and a press
// taken at its release (a carried key) is read with those of its time.
static struct {
    bool active;
    int scancode;
    uint16_t mods;
} press;

// State of one step of the input (one call of mebo_handle_system_messages).
static struct {
    int typed[MEBO_TYPED_MAX];  // characters made by the text-input emulation
    int typed_mods[MEBO_TYPED_MAX];
    int typed_count;
    bool key_went_down;         // a key-down event came during the step
    uint16_t last_down_mods;    // with these modifiers (the text it types follows it)
    int queued;                 // characters queued during the step
    int pressed;                // a mouse button went down during the step
    int quitting;               // the program is ending; no more events
} step;

// Without SDL open (no window) no key is down.
static const uint8_t *keyboard_state(int *count) {
    static const uint8_t no_keys[SDL_NUM_SCANCODES] = {};
    if (mebo_input.keyboard_state) return mebo_input.keyboard_state(count);
    if (mebo_sdl_loaded()) return mebo_sdl().SDL_GetKeyboardState(count);
    if (count) *count = SDL_NUM_SCANCODES;
    return no_keys;
}

static int mod_state() {
    if (mebo_input.mod_state) return mebo_input.mod_state();
    return mebo_sdl_loaded() ? (int)mebo_sdl().SDL_GetModState() : KMOD_NONE;
}

static void end_process(int status) {
    if (mebo_input.end_process)
        mebo_input.end_process(status);
    else
        std::exit(status);
}

// A quit event or quit key: shut down and end the process.
static void quit_program() {
    mebo_exit();
    step.quitting = 1;
    end_process(0);
}

void mebo_keys_init() {
    std::memset(mebokey, 0, sizeof mebokey);
    std::memset(last_mebokey, 0, sizeof last_mebokey);
    std::memset(block_mebokey, 0, sizeof block_mebokey);
    std::memset(with_control, 0, sizeof with_control);
    std::memset(carried, 0, sizeof carried);
}

void mebo_keys_exit() {}

static int scancode_state(int k) {
    if (mebokey[k] == 0 || block_mebokey[k]) return MEBO_KEY_UP;
    if (last_mebokey[k] == 0 || mebokey[k] == MEBO_KEY_NEW) return MEBO_KEY_NEW;
    return MEBO_KEY_DOWN;
}

// The state of the first of the keys that is not up.
static int first_not_up(const int *keys, int n) {
    for (int i = 0; i < n; i++) {
        int s = scancode_state(keys[i]);
        if (s) return s;
    }
    return MEBO_KEY_UP;
}

int mebo_get_key_state(int key) {
    static const int shift[] = {MEBO_SCANCODE_LSHIFT, MEBO_SCANCODE_RSHIFT};
    static const int control[] = {MEBO_SCANCODE_LCTRL, MEBO_SCANCODE_RCTRL, MEBO_SCANCODE_LSYSTEM,
                                  MEBO_SCANCODE_RSYSTEM};
    static const int alt[] = {MEBO_SCANCODE_LALT, MEBO_SCANCODE_RALT};
    static const int system[] = {MEBO_SCANCODE_LSYSTEM, MEBO_SCANCODE_RSYSTEM};
    static const int spare[] = {502, 503};
    switch (key) {
    case MEBO_VKEY_SHIFT: return first_not_up(shift, 2);
    case MEBO_VKEY_CONTROL: return first_not_up(control, 4);
    case MEBO_VKEY_ALT: return first_not_up(alt, 2);
    case MEBO_VKEY_SYSTEM: return first_not_up(system, 2);
    case MEBO_VKEY_SPARE: return first_not_up(spare, 2);
    default: break;
    }
    if (key < 0 || key >= MEBO_NUM_KEYS) return MEBO_KEY_UP;
    return scancode_state(key);
}

int mebo_key_went_down(int scancode) {
    if (scancode < 0 || scancode >= MEBO_NUM_KEYS) return 0;
    return mebokey[scancode] && !block_mebokey[scancode] && !last_mebokey[scancode] ? 1 : 0;
}

int mebo_key_went_down_with_control(int scancode) {
    if (scancode < 0 || scancode >= MEBO_NUM_KEYS) return 0;
    return mebokey[scancode] && with_control[scancode] ? 1 : 0;
}

int mebo_get_any_key_down() {
    for (int k = 0; k < MEBO_NUM_KEYS; k++)
        if (k != MEBO_SCANCODE_CAPSLOCK && mebo_get_key_state(k)) return k;
    return 0;
}

int mebo_keypressed() { return mebokey_buffer_pos > 0 ? 1 : 0; }

int mebo_readkey_mods(int *mods) {
    if (mods) *mods = 0;
    // A closed window ends the wait, so that nothing waits on a program that is ending.
    while (!mebo_keypressed()) {
        if (mebo_quit) return 0;
        mebo_handle_messages();
    }
    int c = mebokey_buffer[0];
    if (mods) *mods = mebokey_buffer_mods[0];
    mebokey_buffer_pos--;
    std::memmove(mebokey_buffer, mebokey_buffer + 1, sizeof(int) * (size_t)mebokey_buffer_pos);
    std::memmove(mebokey_buffer_mods, mebokey_buffer_mods + 1, sizeof(int) * (size_t)mebokey_buffer_pos);
    mebokey_buffer_mods[mebokey_buffer_pos] = 0;  // a character put in without its modifiers has none
    return c;
}

int mebo_readkey() { return mebo_readkey_mods(nullptr); }

void mebo_drop_typed_keys() {
    mebokey_buffer_pos = 0;
    std::memset(mebokey_buffer_mods, 0, sizeof mebokey_buffer_mods);
}

const char *mebo_get_key_name(int scancode) {
    static char name[256];
    const char *sdl_name =
        scancode >= 0 && scancode < SDL_NUM_SCANCODES ? mebo_sdl().SDL_GetScancodeName((SDL_Scancode)scancode) : "";
    if (!sdl_name || !sdl_name[0]) sdl_name = "?";
    std::snprintf(name, sizeof name, "%s", sdl_name);
    for (char *p = name; *p; p++)
        if (*p >= 'a' && *p <= 'z') *p = (char)(*p - 'a' + 'A');
    return name;
}

int mebo_is_app_active() {
    // Without a window (headless) nothing can be in front of the program.
    if (cconfig.framebuffer || cconfig.headless || mebo_system_active) return 1;
    SDL_Window *focus = mebo_sdl_was_init(SDL_INIT_VIDEO) ? mebo_sdl().SDL_GetKeyboardFocus() : nullptr;
    return focus && (focus == sdl_window || focus == sdl_window_display) ? 1 : 0;
}

int mebo_us_keyboard_char(int keycode, int shift) {
    if (keycode >= 'a' && keycode <= 'z') return keycode;
    if (keycode == ' ') return ' ';
    if (keycode >= '0' && keycode <= '9') return shift ? ")!@#$%^&*("[keycode - '0'] : keycode;
    static const char plain[] = "',-./;=[\\]`";
    static const char shifted[] = "\"<_>?:+{|}~";
    const char *at = keycode > 0 && keycode < 128 ? std::strchr(plain, keycode) : nullptr;
    if (!at) return 0;
    return shift ? shifted[at - plain] : keycode;
}

// Whether a key is held: while a press is taken, a modifier is held when
// its press came with it, whatever the keyboard reads now.
static bool held(int key) {
    if (press.active) {
        switch (key) {
        case MEBO_VKEY_ALT: return press.mods & KMOD_ALT;
        case MEBO_VKEY_CONTROL: return press.mods & (KMOD_CTRL | KMOD_GUI);
        case MEBO_VKEY_SHIFT: return press.mods & KMOD_SHIFT;
        case MEBO_SCANCODE_RALT: return press.mods & KMOD_RALT;
        default:
            if (key == press.scancode) return true;
            break;
        }
    }
    return mebo_get_key_state(key) != 0;
}

static int held_mods() {
    return (held(MEBO_VKEY_CONTROL) ? MEBO_MOD_CONTROL : 0) | (held(MEBO_VKEY_SHIFT) ? MEBO_MOD_SHIFT : 0) |
           (held(MEBO_VKEY_ALT) ? MEBO_MOD_ALT : 0);
}

static void queue_char(int c, int mods) {
    if (mebokey_buffer_pos >= MEBO_KEY_BUFFER_SIZE) return;
    mebokey_buffer_mods[mebokey_buffer_pos] = mods;
    mebokey_buffer[mebokey_buffer_pos++] = c;
}

// The window-management hotkeys, then the queue. c is 0 for no character.
static void hotkey_step(int c) {
    int now = mebo_get_time();
    if (held(MEBO_VKEY_CONTROL) && !held(MEBO_VKEY_ALT) && !held(MEBO_VKEY_SHIFT) &&
        now - last_ctrl_keypress_t < 40)
        return;
    if (c == 0) return;
    last_ctrl_keypress_t = now;
    // Blocked before the toggle, so that the block outlives the window.
    if (held(MEBO_SCANCODE_F11)) {
        block_mebokey[MEBO_SCANCODE_F11] = 1;
        mebo_toggle_fullscreen();
        return;
    }
    if (c == 13 && held(MEBO_VKEY_ALT) && !block_mebokey[MEBO_SCANCODE_RETURN]) {
        block_mebokey[MEBO_SCANCODE_RETURN] = 1;
        mebo_toggle_fullscreen();
        return;
    }
    // The macOS build leaves the system's own quit key to the system.
    if ((held(MEBO_SCANCODE_F4) && held(MEBO_VKEY_ALT)) || (!mebo_build_macos && c == 'q' && held(MEBO_VKEY_CONTROL))) {
        quit_program();
        return;
    }
    queue_char(c, held_mods());
    step.queued = 1;
}

static bool is_control_key(int k) {
    return k == MEBO_SCANCODE_LCTRL || k == MEBO_SCANCODE_RCTRL || k == MEBO_SCANCODE_LSYSTEM ||
           k == MEBO_SCANCODE_RSYSTEM;
}

// A key goes down: its repeat is due half a second later, and it is marked
// when Control is held.
static void note_press(int k, int now) {
    next_press_t = now + MEBO_REPEAT_DELAY;
    if (!is_control_key(k) && held(MEBO_VKEY_CONTROL)) with_control[k] = 1;
}

static void mark_down(int scancode, int now) {
    if (scancode < 0 || scancode >= MEBO_NUM_KEYS || mebokey[scancode] != 0) return;
    mebokey[scancode] = 1;
    note_press(scancode, now);
}

void mebo_keys_window_closing() {
    int count = 0;
    const uint8_t *state = keyboard_state(&count);
    for (int k = 0; state && k < count && k < MEBO_NUM_KEYS; k++)
        if (block_mebokey[k] && state[k]) carried[k] = CARRIED_HELD;
}

static void take_press(const SDL_KeyboardEvent &key) {
    int scancode = key.keysym.scancode;
    int sym = key.keysym.sym;
    int now = mebo_get_time();
    if (scancode >= 0 && scancode < MEBO_NUM_KEYS && carried[scancode]) {
        if (carried[scancode] == CARRIED_FORGOTTEN && !key.repeat) {
            carried[scancode] = CARRIED_PRESSED;
            carried_sym[scancode] = sym;
            carried_mods[scancode] = key.keysym.mod;
            return;
        }
        carried[scancode] = CARRIED_NO;  // repeating: held all along, still blocked
    }
    mark_down(scancode, now);
    int c = 0;
    switch (sym) {
    case SDLK_BACKSPACE: c = 8; break;
    case SDLK_TAB:
        // A Tab just after the window came back is the window manager's switch key.
        if (!held(MEBO_VKEY_ALT) && now - last_inactive_time >= 40) c = 9;
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: c = 13; break;
    case SDLK_ESCAPE: c = 27; break;
    case SDLK_RIGHT: mark_down(MEBO_SCANCODE_RIGHT, now); break;
    case SDLK_LEFT: mark_down(MEBO_SCANCODE_LEFT, now); break;
    case SDLK_DOWN: mark_down(MEBO_SCANCODE_DOWN, now); break;
    case SDLK_UP: mark_down(MEBO_SCANCODE_UP, now); break;
    default: break;
    }
    if (held(MEBO_VKEY_CONTROL) && !held(MEBO_VKEY_ALT) && !held(MEBO_VKEY_SHIFT)) {
        if (sym >= 'a' && sym <= 'z') {
            mark_down(sym - 93, now);  // the letter's scancode
            c = sym;
        } else if (sym >= '0' && sym <= '9') {
            // The digit's own key: 1..9 then 0 follow each other.
            mark_down(sym == '0' ? SDL_SCANCODE_0 : SDL_SCANCODE_1 + (sym - '1'), now);
            c = sym;
        }
    }
    if (held(MEBO_SCANCODE_RALT)) mebokey[MEBO_SCANCODE_LCTRL] = mebokey[MEBO_SCANCODE_RCTRL] = 0;
    if (cconfig.emulate_textinput && c == 0) {
        int typed = mebo_us_keyboard_char(sym, held(MEBO_VKEY_SHIFT));
        if (typed && step.typed_count < MEBO_TYPED_MAX) {
            step.typed_mods[step.typed_count] = held_mods();
            step.typed[step.typed_count++] = typed;
        }
        hotkey_step(0);
        return;
    }
    hotkey_step(c);
}

static void key_down(const SDL_KeyboardEvent &key) {
    press = {true, key.keysym.scancode, key.keysym.mod};
    step.key_went_down = true;
    step.last_down_mods = key.keysym.mod;
    take_press(key);
    press.active = false;
}

// Typed text: the key that typed it came just before, with its modifiers.
static void text_typed(int c) {
    if (step.key_went_down) press = {true, -1, step.last_down_mods};
    hotkey_step(c);
    press.active = false;
}

// A carried key read as up, by its release or by the keyboard.
static void carried_key_up(int scancode) {
    if (carried[scancode] == CARRIED_HELD) carried[scancode] = CARRIED_FORGOTTEN;
    if (carried[scancode] != CARRIED_PRESSED) return;
    // Let go before it repeated: that press was a new one.
    carried[scancode] = CARRIED_NO;
    block_mebokey[scancode] = 0;
    SDL_KeyboardEvent event = {};
    event.type = SDL_KEYDOWN;
    event.state = SDL_PRESSED;
    event.keysym.scancode = (SDL_Scancode)scancode;
    event.keysym.sym = carried_sym[scancode];
    event.keysym.mod = carried_mods[scancode];
    key_down(event);
}

// Only a carried key's release is looked at: the others are read from the keyboard.
static void key_up(const SDL_KeyboardEvent &key) {
    int scancode = key.keysym.scancode;
    if (scancode >= 0 && scancode < MEBO_NUM_KEYS && carried[scancode]) carried_key_up(scancode);
}

static void window_event(const SDL_WindowEvent &w) {
    sdl_fingerdown = 0;
    bool main_window = sdl_window && w.windowID == mebo_sdl().SDL_GetWindowID(sdl_window);
    switch (w.event) {
    case SDL_WINDOWEVENT_HIDDEN:
    case SDL_WINDOWEVENT_MINIMIZED:
    case SDL_WINDOWEVENT_FOCUS_LOST:
        if (main_window) mebo_system_active = 0;
        break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_MAXIMIZED:
    case SDL_WINDOWEVENT_RESTORED:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        mebo_system_active = 1;
        last_inactive_time = mebo_get_time();
        if (sdl_window_display && w.windowID == mebo_sdl().SDL_GetWindowID(sdl_window_display) && sdl_window)
            mebo_sdl().SDL_RaiseWindow(sdl_window);
        break;
    case SDL_WINDOWEVENT_CLOSE:
        mebo_quit = 1;
        mebo_debugf("window closed (%d)\n", (int)w.event);
        break;
    default: break;
    }
}

// Another program destroyed the window (as some desktops close one): the
// player ends as on its close.
static void display_event(const SDL_Event &e) {
    if (!mebo_display_window_destroyed(e)) return;
    mebo_quit = 1;
    mebo_debug("window destroyed\n");
}

static void file_dropped(char *path) {
    if (!path) return;
    // A path that does not fit is not taken: a cut one would name another file.
    if (std::strlen(path) < sizeof mebo_state.dropped_file) {
        std::strcpy(mebo_state.dropped_file, path);
        if (sdl_window) mebo_sdl().SDL_RaiseWindow(sdl_window);
    }
    mebo_sdl().SDL_free(path);
}

static void handle_event(const SDL_Event &e) {
    switch (e.type) {
    case SDL_QUIT: quit_program(); break;
    case SDL_WINDOWEVENT: window_event(e.window); break;
    case SDL_SYSWMEVENT: display_event(e); break;
    case SDL_KEYDOWN: key_down(e.key); break;
    case SDL_KEYUP: key_up(e.key); break;
    case SDL_TEXTINPUT:
        if (!cconfig.emulate_textinput && std::strlen(e.text.text) <= 1) text_typed((unsigned char)e.text.text[0]);
        break;
    case SDL_MOUSEBUTTONDOWN: step.pressed = 1; break;
    case SDL_MOUSEBUTTONUP:
        if (step.pressed) {
            mebo_state.quick_click_button = e.button.button;
            mebo_state.quick_click_time = mebo_get_time();
        }
        break;
    case SDL_MOUSEWHEEL:
        mebo_state.wheel_total_x += e.wheel.x;
        mebo_state.wheel_total_y += e.wheel.y;
        mebo_state.wheel_copy_x = mebo_state.wheel_total_x;
        mebo_state.wheel_copy_y = mebo_state.wheel_total_y;
        break;
    case SDL_CONTROLLERDEVICEADDED:
        if (e.cdevice.which >= 0 && e.cdevice.which < MEBO_MAX_CONTROLLERS && !sdl_controller[e.cdevice.which])
            connect_joystick(e.cdevice.which);
        mebo_state.controller_added = e.cdevice.which | 0x100;
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        mebo_state.controller_removed = e.cdevice.which | 0x100;
        disconnect_joystick(e.cdevice.which);
        break;
    case SDL_FINGERDOWN: sdl_fingerdown = 1; break;
    case SDL_FINGERUP: sdl_fingerdown = 0; break;
    case SDL_DROPFILE: file_dropped(e.drop.file); break;
    default: break;
    }
}

// Reads the keyboard into the key arrays and makes held keys due for repeat.
static void read_keys(int now) {
    int count = 0;
    const uint8_t *state = keyboard_state(&count);
    if (!state) count = 0;
    if (count > MEBO_NUM_KEYS) count = MEBO_NUM_KEYS;
    for (int k = 0; k < MEBO_NUM_KEYS; k++) {
        last_mebokey[k] = mebokey[k];
        mebokey[k] = k < count && state[k] ? 1 : 0;
    }
    int mods = mod_state();
    if (mods & KMOD_LCTRL) mebokey[MEBO_SCANCODE_LCTRL] = 1;
    if (mods & KMOD_RCTRL) mebokey[MEBO_SCANCODE_RCTRL] = 1;
    if (mods & KMOD_LALT) mebokey[MEBO_SCANCODE_LALT] = 1;
    if (mods & KMOD_RALT) mebokey[MEBO_SCANCODE_RALT] = 1;
    if (mods & KMOD_LGUI) mebokey[MEBO_SCANCODE_LSYSTEM] = 1;
    if (mods & KMOD_RGUI) mebokey[MEBO_SCANCODE_RSYSTEM] = 1;
    for (int k = 0; k < MEBO_NUM_KEYS; k++) {
        if (!mebokey[k])
            with_control[k] = 0;
        else if (!last_mebokey[k])
            note_press(k, now);
    }
    if (now >= next_press_t) {
        for (int k = 0; k < MEBO_NUM_KEYS; k++)
            if (mebokey[k] == MEBO_KEY_DOWN && !block_mebokey[k]) mebokey[k] = MEBO_KEY_NEW;
        next_press_t = now + MEBO_REPEAT_INTERVAL;
    }
    for (int k = 0; k < MEBO_NUM_KEYS; k++)
        if (mebokey[k] == 0 && !carried[k]) block_mebokey[k] = 0;
}

int mebo_handle_system_messages() {
    int sleep_ms = mebo_is_app_active() ? cconfig.foreground_sleep_ms : cconfig.background_sleep_ms;
    mebo_delay(sleep_ms < 0 ? 0 : sleep_ms > 200 ? 200 : sleep_ms);
    bool events = mebo_sdl_was_init(SDL_INIT_EVENTS) != 0;
    if (mebo_sdl_was_init(SDL_INIT_VIDEO)) mebo_sdl().SDL_ShowCursor(SDL_DISABLE);
    read_keys(mebo_get_time());
    std::memset(&step, 0, sizeof step);
    for (int k = 0; k < MEBO_NUM_KEYS; k++)
        if (carried[k] && !mebokey[k]) carried_key_up(k);
    SDL_Event e;
    while (events && !step.quitting && mebo_sdl().SDL_PollEvent(&e)) handle_event(e);
    if (step.quitting) return 0;
    if (!step.queued && step.typed_count == 0)
        for (int k = 0; k < MEBO_NUM_KEYS; k++)
            if (mebo_get_key_state(k) == MEBO_KEY_NEW) {
                queue_char(-1, held_mods());  // a new press that made no character
                break;
            }
    for (int i = 0; i < step.typed_count; i++) queue_char(step.typed[i], step.typed_mods[i]);
    return 0;
}
