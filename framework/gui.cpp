/*
 * Keeps GUI elements in a pod of fixed-size slots and turns each step's mouse state into messages
 * sent to their callbacks. Elements are added, found and deleted by slot number, while every pass
 * over them walks the pod's order array. mebo_gui_init must come before the first add, which
 * creates the pod. mebo_process_gui, called once a step, picks the element under the cursor, then
 * walks the elements from last to first, sending hover, press, release, click, drag, drop and
 * wheel messages. File statics remember the button and the last presses and clicks between steps,
 * and mebo_gui_clear sets them so that a held button is not taken for a new press.
 */
#include "framework/gui.h"

#include <cstring>

#include "framework/mebo.h"
#include "framework/mouse0.h"
#include "framework/sdl2.h"

static_assert(sizeof(guie) <= MEBO_GUI_SLOT_BYTES, "an element fits its slot");

cpod *mebo_gui = nullptr;

// Memory of the previous steps.
static int lmb = 0, lmb_drop = 0;
// Time and position of the last press; click1b_t is the time of the last double press, which lets
// the next press count as a triple.
static int click1_t = 0, click1_x = 0, click1_y = 0;
static int click1b_t = 0;
// Time and position of the last click, used for double clicks.
static int click2_t = 0, click2_x = 0, click2_y = 0;
// No press has happened yet: the first one pairs with nothing.
static bool click1_seen = false, click1b_seen = false, click2_seen = false;

// The element pool is made when the first element is added after the
// start: a run without a window may add none.
static bool gui_started = false;

void mebo_gui_init() {
    gui_started = true;
    lmb = lmb_drop = 0;
    click1_seen = click1b_seen = click2_seen = false;
}

void mebo_gui_exit() {
    mebo_destroy_pod(mebo_gui);
    mebo_gui = nullptr;
    gui_started = false;
}

static bool holds_element(int slot) {
    // A slot counts only inside the pod's capacity and when it is not marked CPOD_FREE.
    return mebo_gui && slot >= 0 && slot < mebo_gui->capacity && mebo_gui->types[slot] != CPOD_FREE;
}

guie *mebo_get_gui_element(int slot) {
    if (!holds_element(slot)) return nullptr;
    return (guie *)mebo_gui->items[slot];
}

int mebo_gui_num_elements() { return mebo_gui ? mebo_gui->count : 0; }

// The element at a position of the pod's order, or null past its end.
static guie *element_at(int position) {
    if (!mebo_gui || position < 0 || position >= mebo_gui->count) return nullptr;
    return (guie *)mebo_gui->items[mebo_gui->order[position]];
}

int mebo_add_guie(cbitmap *target, int x, int y, int width, int height, int type, guie_callback callback) {
    // The pod is made only between mebo_gui_init and mebo_gui_exit; otherwise, or when every slot
    // is taken, the result is -1.
    if (gui_started && !mebo_gui) mebo_gui = mebo_create_pea_pod(MEBO_GUI_SLOTS, MEBO_GUI_SLOT_BYTES);
    if (!mebo_gui) return -1;
    int slot = cpod_get_free_item(mebo_gui);
    if (slot < 0) return -1;
    guie *e = (guie *)mebo_gui->items[slot];
    // The whole slot is zeroed, so flags start clear and every field not set here reads as zero.
    std::memset(e, 0, MEBO_GUI_SLOT_BYTES);
    e->type = type;
    e->x = x;
    e->y = y;
    e->width = width;
    e->height = height;
    e->target = target;
    e->callback = callback;
    return slot;
}

int mebo_delete_guie(int slot) {
    if (!holds_element(slot)) return -1;
    cpod_delete_item(mebo_gui, slot);
    return 0;
}

static void send(guie *e, int message, int x, int y, int buttons) {
    if (e && e->callback) e->callback(e, x, y, buttons, message);
}

void mebo_gui_message_ex(int slot, int message, int x, int y, int buttons) {
    send(mebo_get_gui_element(slot), message, x, y, buttons);
}

void mebo_gui_message(int slot, int message) {
    int x, y, b;
    mebo_get_mouse(&x, &y, &b);
    mebo_gui_message_ex(slot, message, x, y, b);
}

void mebo_gui_broadcast(int message, int type) {
    int x, y, b;
    mebo_get_mouse(&x, &y, &b);
    for (int i = 0; i < mebo_gui_num_elements(); i++) {
        guie *e = element_at(i);
        if (e && (type == 0 || e->type == type)) send(e, message, x, y, b);
    }
}

void mebo_gui_elevate_element(guie *e) {
    if (e) e->flags |= GUIE_ELEVATED;
}

void mebo_gui_clear() {
    if (mebo_gui) cpod_clear(mebo_gui);
    // A button still held is not taken for a new press.
    lmb = 1;
    lmb_drop = 0;
}

int mebo_gui_cursor_element() {
    for (int i = mebo_gui_num_elements() - 1; i >= 0; i--) {
        guie *e = element_at(i);
        // Returns the slot number, not the position, searching from the last position.
        if (e && (e->flags & GUIE_HOVERED)) return mebo_gui->order[i];
    }
    return -1;
}

void mebo_gui_key_event(int key) {
    for (int i = 0; i < mebo_gui_num_elements(); i++) {
        guie *e = element_at(i);
        // Elements of type 7 get every key; those of type 4 get keys only while they hold the
        // focus.
        if (e && (e->type == 7 || (e->type == 4 && (e->flags & GUIE_FOCUS)))) send(e, GUI_KEY, key, 0, 0);
    }
}

void mebo_gui_set_keyboard_focus(guie *e) {
    for (int i = 0; i < mebo_gui_num_elements(); i++) {
        guie *other = element_at(i);
        if (other) other->flags &= ~GUIE_FOCUS;
    }
    if (e) e->flags |= GUIE_FOCUS;
}

guie *mebo_gui_get_keyboard_focus() {
    for (int i = 0; i < mebo_gui_num_elements(); i++) {
        guie *e = element_at(i);
        if (e && (e->flags & GUIE_FOCUS)) return e;
    }
    return nullptr;
}

static int squared_distance(int x0, int y0, int x1, int y1) {
    long long dx = x1 - x0, dy = y1 - y0, d = dx * dx + dy * dy;
    // Clamped so that a far pointer still compares as far instead of overflowing.
    return d > 0x7FFFFFFF ? 0x7FFFFFFF : (int)d;
}

static bool contains(const guie *e, int x, int y) {
    return x >= e->x && x < e->x + e->width && y >= e->y && y < e->y + e->height;
}

// The click message and the double-click test that follows it.
static void double_click_test(guie *e, int x, int y, int now) {
    int d2 = squared_distance(x, y, click2_x, click2_y);
    // 400 is 20 squared: a click within 20 pixels and MEBO_GUI_CLICK_MS of the last one is a
    // double click.
    if (click2_seen && now - click2_t < MEBO_GUI_CLICK_MS && d2 < 400) send(e, GUI_DOUBLE_CLICK, x, y, lmb);
    click2_t = now;
    click2_x = x;
    click2_y = y;
    click2_seen = true;
}

void mebo_process_gui() {
    if (!mebo_gui || mebo_gui->count == 0) return;
    int x, y, b;
    mebo_get_mouse(&x, &y, &b);
    int now = mebo_get_time();
    // Distance from the last press, taken before this step can move that press.
    int d1 = squared_distance(x, y, click1_x, click1_y);
    mebo_lock_audio_plat();

    guie *target = nullptr;
    // The last element in order that contains the pointer wins, unless an earlier one is elevated:
    // once the chosen target has GUIE_ELEVATED, the search stops and keeps it.
    for (int i = 0; i < mebo_gui_num_elements(); i++) {
        guie *e = element_at(i);
        if (!e || !contains(e, x, y)) continue;
        if (target && (target->flags & GUIE_ELEVATED)) break;
        target = e;
    }

    for (int i = mebo_gui_num_elements() - 1; i >= 0; i--) {
        guie *e = element_at(i);
        if (!e) continue;
        if (e == target) {
            if (b == 0) {
                if (!(e->flags & GUIE_PRESSED)) send(e, GUI_HOVER, x, y, 0);
            } else if (!(e->flags & GUIE_PRESSED) && lmb == 0) {
                // A press needs the button up in the previous step (lmb 0), so a held button
                // presses only once.
                e->flags |= GUIE_PRESSED;
                send(e, GUI_PRESS, x, y, b);
                // Presses pair only within the target bitmap's width over 64: a width of 640 gives
                // 10, so d1 must be under 100; with no bitmap the reach is 0 and presses never
                // pair.
                int reach = e->target ? e->target->width / 64 : 0;
                int r = reach * reach;
                // Tested before a double press updates click1b_t, so a triple needs an earlier
                // double press inside the window.
                if (click1b_seen && now - click1b_t < MEBO_GUI_CLICK_MS && d1 < r) send(e, GUI_TRIPLE_PRESS, x, y, b);
                if (click1_seen && now - click1_t < MEBO_GUI_CLICK_MS && d1 < r) {
                    send(e, GUI_DOUBLE_PRESS, x, y, b);
                    click1b_t = now;
                    click1b_seen = true;
                }
                click1_t = now;
                click1_x = x;
                click1_y = y;
                click1_seen = true;
            }
            if (!(e->flags & GUIE_HOVERED)) {
                e->flags |= GUIE_HOVERED;
                send(e, GUI_ENTER, x, y, b);
            }
            // Wheel movement gathered since it was last sent goes only to the target and is then
            // zeroed.
            if (mebo_state.wheel_total_x || mebo_state.wheel_total_y) {
                send(e, GUI_WHEEL, mebo_state.wheel_total_x, mebo_state.wheel_total_y, b);
                mebo_state.wheel_total_x = mebo_state.wheel_total_y = 0;
            }
        } else {
            if (e->flags & GUIE_HOVERED) {
                e->flags &= ~GUIE_HOVERED;
                send(e, GUI_LEAVE, x, y, b);
            }
            // Elevation lasts only while the element stays the target.
            e->flags &= ~GUIE_ELEVATED;
        }
        if (e->flags & GUIE_PRESSED) {
            if (b == 0) {
                e->flags &= ~GUIE_PRESSED;
                send(e, GUI_RELEASE, x, y, 0);
                // click1 holds the press spot here, so a click needs the release within 399 ms and
                // under 20 pixels of the press (399 is below 20 squared).
                if (now - click1_t <= 399 && d1 <= 399) send(e, GUI_CLICK, x, y, lmb);
                double_click_test(e, x, y, now);
            } else {
                send(e, GUI_DRAG, x, y, b);
            }
        }
        // A quick click noted by the platform within the last 499 ms reaches the hovered element
        // as a click, whatever this pass saw of press and release.
        if ((e->flags & GUIE_HOVERED) && mebo_state.quick_click_button && now - mebo_state.quick_click_time <= 499) {
            lmb = mebo_state.quick_click_button;
            send(e, GUI_CLICK, x, y, lmb);
            double_click_test(e, x, y, now);
        }
        // A drop is a button held in the last step and up now, over a hovered element.
        if ((e->flags & GUIE_HOVERED) && lmb_drop != 0 && b == 0) send(e, GUI_DROP, x, y, 0);
    }
    mebo_state.quick_click_button = 0;
    // Kept for the next step's press and drop tests.
    lmb = lmb_drop = b;
    mebo_unlock_audio_plat();
}
