/*
 * Opens game controllers and joysticks through the SDL layer, loads extra controller mappings from
 * sdl_controllers.txt, and reads sticks and buttons, reporting each axis and button only after it
 * has once been seen at rest. mebo_joystick_init runs once per init/exit pair. It adds mapping
 * rows (the built-in table, then the program folder's file, then the per-user file, which it
 * creates when missing), clears every slot, and connects each device present, up to
 * MEBO_MAX_CONTROLLERS. Slots are indexed by device index: connect_joystick fills one, and
 * disconnect_joystick empties the controller slots matching an instance id. Each connect or
 * disconnect resets that slot's validation flags, and the three error flags make each kind of read
 * problem print only once until the next init.
 */
#include "framework/controllers.h"

#include <cstdio>
#include <cstring>

#include "framework/config.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/sdl_library.h"

// One open game controller per slot, indexed by the device index given to connect_joystick, or
// null when the slot holds none; the read functions require a controller here before they read
// anything.
_SDL_GameController *sdl_controller[MEBO_MAX_CONTROLLERS];
// Devices the game-controller layer does not recognise are opened here as raw joysticks instead;
// connect_joystick closes an older raw joystick in the same slot before storing a new one.
static _SDL_Joystick *sdl_joystick[MEBO_MAX_CONTROLLERS];
// Per slot, one flag for each of 32 axes, set once the axis has been seen within MEBO_AXIS_REST of
// centre; axis numbers outside 0..31 are never validated and always read 0.
static uint8_t mebo_joystick_axis_validated[MEBO_MAX_CONTROLLERS][32];
// Per slot, bit n is set once button n has been seen released; a press counts only when its bit is
// already set.
static uint32_t mebo_joystick_button_validated[MEBO_MAX_CONTROLLERS];
static int mebo_joystick_inited = 0;
// Built-in mapping rows, null-terminated. The platform layer's own database
// already holds the published rows; this table adds the program's own.
static const char *const controller_db_mapping[] = {nullptr};

// Each flag lets its message appear once per init, across all devices and axes, so a stuck axis
// does not repeat the message every frame.
static int validated_error_shown = 0;
static int button_validated_error_shown = 0;
static int attached_error_shown = 0;

static const char controllers_file[] = "sdl_controllers.txt";

// Hands each mapping line of an open file to the game-controller layer.
static void add_mapping_lines(cfile *f) {
    char line[1024];
    while (mebo_fgets_sensitive(line, 1023, f)) {
        const char *text = mebo_trim(line);
        // Lines that are blank after trimming or that start with '/' are comments; lines longer
        // than the buffer are read in pieces.
        if (!text || !text[0] || text[0] == '/') continue;
        // SDL returns 1 for a new mapping, 0 when it replaced the row for the same controller, and
        // -1 for a row it could not parse.
        int result = mebo_sdl().SDL_GameControllerAddMapping(text);
        if (result == 1)
            mebo_debugf(" added controller mapping: %s\n", text);
        else if (result == 0)
            mebo_debugf(" updated controller mapping: %s\n", text);
        else
            mebo_debugf(" failed to add controller mapping: %s\n", text);
    }
}

static void read_mapping_file(const char *path) {
    // Without the joystick subsystem (no window) there is nothing to map.
    if (!path[0] || !mebo_sdl_was_init(SDL_INIT_JOYSTICK)) return;
    cfile *f = mebo_fopen(path, "r");
    if (!f) return;
    mebo_debugf("Reading controller mappings: %s\n", path);
    add_mapping_lines(f);
    mebo_fclose(f);
}

void add_sdl_controllers() {
    char path[MEBO_PATH_MAX];
    // The program folder's file is read first, so rows in the per-user file, read second, replace
    // rows for the same controller.
    read_mapping_file(mebo_prefix_with_program_path(controllers_file, path));
    mebo_prefix_with_appdata_path(controllers_file, path);
    read_mapping_file(path);
    // A missing per-user file is created holding only a comment line; a temporary home gets none,
    // since it is removed at the end of the run.
    if (path[0] && !mebo_temporary_home && !mebo_file_exists(path)) {
        cfile *f = mebo_fopen(path, "w");
        if (f) {
            static const char header[] = "// add SDL2 game controller mappings to this file\n";
            // sizeof counts the terminating NUL, which is left out of the file.
            mebo_fwrite(header, 1, (int)sizeof header - 1, f);
            mebo_fclose(f);
        }
    }
}

static void clear_validation(int index) {
    std::memset(mebo_joystick_axis_validated[index], 0, sizeof mebo_joystick_axis_validated[index]);
    mebo_joystick_button_validated[index] = 0;
}

void connect_joystick(int index) {
    if (index < 0 || index >= MEBO_MAX_CONTROLLERS) return;
    mebo_debugf("connecting joystick %d\n", index);
    // SDL_IsGameController is true only for a device with a known mapping, so mappings must be
    // added before connecting; any other device falls back to a raw joystick.
    SDL_GameController *controller = mebo_sdl().SDL_IsGameController(index) ? mebo_sdl().SDL_GameControllerOpen(index) : nullptr;
    if (controller) {
        sdl_controller[index] = controller;
        SDL_Joystick *j = mebo_sdl().SDL_GameControllerGetJoystick(controller);
        const char *name = mebo_sdl().SDL_GameControllerName(controller);
        mebo_debugf("Controller %d: %s\n", index, name ? name : "");
        mebo_debugf("Number of Axes: %d\n", mebo_sdl().SDL_JoystickNumAxes(j));
        mebo_debugf("Number of Buttons: %d\n", mebo_sdl().SDL_JoystickNumButtons(j));
        mebo_debugf("Number of Balls: %d\n", mebo_sdl().SDL_JoystickNumBalls(j));
        // The mapping string is allocated by SDL and freed with SDL_free, which accepts null.
        char *mapping = mebo_sdl().SDL_GameControllerMapping(controller);
        mebo_debugf("Mapping: %s\n", mapping ? mapping : "");
        mebo_sdl().SDL_free(mapping);
    } else {
        SDL_Joystick *j = mebo_sdl().SDL_JoystickOpen(index);
        if (j) {
            if (sdl_joystick[index]) mebo_sdl().SDL_JoystickClose(sdl_joystick[index]);
            sdl_joystick[index] = j;
            const char *name = mebo_sdl().SDL_JoystickName(j);
            mebo_debugf("Unmapped Joystick %d: %s\n", index, name ? name : "");
            mebo_debugf("Number of Axes: %d\n", mebo_sdl().SDL_JoystickNumAxes(j));
            mebo_debugf("Number of Buttons: %d\n", mebo_sdl().SDL_JoystickNumButtons(j));
            mebo_debugf("Number of Balls: %d\n", mebo_sdl().SDL_JoystickNumBalls(j));
        }
    }
    // A newly connected device starts unvalidated, so an axis or button held at the moment of
    // connection is ignored until released.
    clear_validation(index);
}

void disconnect_joystick(int instance_id) {
    for (int i = 0; i < MEBO_MAX_CONTROLLERS; i++) {
        SDL_GameController *c = sdl_controller[i];
        if (!c) continue;
        // Matching is by instance id, the identity SDL reports for a removed device, not by slot
        // index; every slot whose controller matches is closed and cleared.
        if (mebo_sdl().SDL_JoystickInstanceID(mebo_sdl().SDL_GameControllerGetJoystick(c)) != instance_id) continue;
        mebo_sdl().SDL_GameControllerClose(c);
        sdl_controller[i] = nullptr;
        clear_validation(i);
    }
}

void mebo_joystick_init() {
    // Repeated calls do nothing until mebo_joystick_exit clears the flag.
    if (mebo_joystick_inited) return;
    mebo_joystick_inited = 1;
    // The built-in table ends at its nullptr; as shown it holds no rows, so only the files add
    // mappings.
    for (int i = 0; controller_db_mapping[i]; i++) mebo_sdl().SDL_GameControllerAddMapping(controller_db_mapping[i]);
    add_sdl_controllers();
    std::memset(sdl_controller, 0, sizeof sdl_controller);
    std::memset(sdl_joystick, 0, sizeof sdl_joystick);
    std::memset(mebo_joystick_axis_validated, 0, sizeof mebo_joystick_axis_validated);
    std::memset(mebo_joystick_button_validated, 0, sizeof mebo_joystick_button_validated);
    // Resetting these lets each read problem be reported once more after a re-init.
    validated_error_shown = button_validated_error_shown = attached_error_shown = 0;
    mebo_debug(">searching for joysticks\n");
    int n = mebo_count_joysticks();
    mebo_debugf("found %d joysticks\n", n);
    // Devices beyond MEBO_MAX_CONTROLLERS are not opened.
    for (int i = 0; i < n && i < MEBO_MAX_CONTROLLERS; i++)
        if (!sdl_controller[i]) connect_joystick(i);
    mebo_debug("<ok\n");
}

void mebo_joystick_exit() {
    if (!mebo_joystick_inited) return;
    // Only the raw joysticks are closed here; clearing the flag lets mebo_joystick_init run again.
    for (int i = 0; i < MEBO_MAX_CONTROLLERS; i++) {
        if (sdl_joystick[i]) mebo_sdl().SDL_JoystickClose(sdl_joystick[i]);
        sdl_joystick[i] = nullptr;
    }
    mebo_joystick_inited = 0;
}

int mebo_count_joysticks() {
    if (!mebo_sdl_was_init(SDL_INIT_JOYSTICK)) return 0;
    int n = mebo_sdl().SDL_NumJoysticks();
    // SDL_NumJoysticks returns a negative number on failure, which is reported as no devices.
    return n > 0 ? n : 0;
}

int mebo_count_joystick_buttons(int index) {
    // Buttons are counted only for a slot holding a raw joystick; a slot opened as a game
    // controller gives 0.
    if (!mebo_joystick_inited || index < 0 || index >= MEBO_MAX_CONTROLLERS || !sdl_joystick[index]) return 0;
    return mebo_sdl().SDL_JoystickNumButtons(sdl_joystick[index]);
}

static bool readable(int index) {
    // A slot is read only when init has run, the index is in range, the slot holds a game
    // controller, and the index is below the present device count.
    return mebo_joystick_inited && index >= 0 && index < MEBO_MAX_CONTROLLERS && sdl_controller[index] &&
           index < mebo_count_joysticks();
}

// An axis counts once it has been seen near its centre.
static int validated_axis(int index, int axis, int value, const char *message) {
    if (axis < 0 || axis >= 32) return 0;
    if (!mebo_joystick_axis_validated[index][axis]) {
        // Example: a stick reading 20000 when first polled gives 0 and prints the message once;
        // when it later reads 10000 the axis is flagged, and every later value, 20000 included,
        // passes through unchanged.
        if (value < -MEBO_AXIS_REST || value > MEBO_AXIS_REST) {
            if (!validated_error_shown) {
                // The message takes the axis number first, then the slot index.
                std::printf(message, axis, index);
                std::fflush(stdout);
                validated_error_shown = 1;
            }
            return 0;
        }
        mebo_joystick_axis_validated[index][axis] = 1;
    }
    return value;
}

void mebo_get_joystick_axes(int index, int axis_a, int axis_b, int *a, int *b) {
    // Outputs are zeroed first, so every early return reports a centred stick.
    if (a) *a = 0;
    if (b) *b = 0;
    if (!readable(index)) return;
    SDL_GameController *c = sdl_controller[index];
    int va, vb;
    // An attached controller is read through its mapping; otherwise the slot's raw joystick, if
    // any, is read with the same numbers taken as raw axis indexes.
    if (mebo_sdl().SDL_GameControllerGetAttached(c)) {
        va = mebo_sdl().SDL_GameControllerGetAxis(c, (SDL_GameControllerAxis)axis_a);
        vb = mebo_sdl().SDL_GameControllerGetAxis(c, (SDL_GameControllerAxis)axis_b);
    } else if (sdl_joystick[index]) {
        va = mebo_sdl().SDL_JoystickGetAxis(sdl_joystick[index], axis_a);
        vb = mebo_sdl().SDL_JoystickGetAxis(sdl_joystick[index], axis_b);
    } else {
        if (!attached_error_shown) {
            mebo_debugf("** could not read joystick %d (not attached)\n", index);
            attached_error_shown = 1;
        }
        return;
    }
    // The two axes are validated separately, so one can pass while the other still reads 0.
    int ra = validated_axis(index, axis_a, va, "** x axis %d not validated on joystick %d\n");
    int rb = validated_axis(index, axis_b, vb, "** y axis %d not validated on joystick %d\n");
    if (a) *a = ra;
    if (b) *b = rb;
}

void mebo_get_joystick(int index, int *x, int *y, int *buttons) {
    if (x) *x = 0;
    if (y) *y = 0;
    if (buttons) *buttons = 0;
    if (!readable(index)) return;
    // The left stick supplies x and y; the axes function repeats the readable check and the
    // zeroing.
    mebo_get_joystick_axes(index, SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, x, y);
    SDL_GameController *c = sdl_controller[index];
    bool attached = mebo_sdl().SDL_GameControllerGetAttached(c);
    SDL_Joystick *j = sdl_joystick[index];
    if (!attached && !j) return;
    int result = 0;
    // Buttons 0 to MEBO_CONTROLLER_BUTTONS - 1 map to the result bits of the same number.
    for (int button = 0; button < MEBO_CONTROLLER_BUTTONS; button++) {
        bool pressed = attached ? mebo_sdl().SDL_GameControllerGetButton(c, (SDL_GameControllerButton)button)
                                : mebo_sdl().SDL_JoystickGetButton(j, button);
        uint32_t bit = 1u << button;
        // Example: button 0 held down during connect reads 0 until released; the release sets its
        // validated bit, and the next press sets bit 0 (value 1) in the result.
        if (!pressed) {
            mebo_joystick_button_validated[index] |= bit;
        } else if (mebo_joystick_button_validated[index] & bit) {
            result |= (int)bit;
        } else if (attached && !button_validated_error_shown) {
            mebo_debugf("** button %d not validated on joystick %d\n", button, index);
            button_validated_error_shown = 1;
        }
    }
    if (buttons) *buttons = result;
}
