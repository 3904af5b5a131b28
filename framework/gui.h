#pragma once
// A minimal retained gui: rectangular elements with a callback receive
// mouse and key messages once per pass.
#include "framework/gfx.h"
#include "framework/pod.h"

struct guie;
typedef void (*guie_callback)(guie *e, int x, int y, int buttons, int message);

// One element: a slot of the gui's pea pod.
struct guie {
    int type;                // text fields 4; key-receiving elements 4 and 7
    int x, y, width, height; // in the coordinates of mebo_get_mouse
    int flags;
    cbitmap *target;         // its width scales the double-press distance
    guie_callback callback;
    void *user;
};

enum { MEBO_GUI_SLOTS = 1024, MEBO_GUI_SLOT_BYTES = 96 };

// Element flags.
enum { GUIE_HOVERED = 1, GUIE_PRESSED = 2, GUIE_FOCUS = 0x10, GUIE_ELEVATED = 0x20 };

// Messages.
enum {
    GUI_ENTER = 1, GUI_LEAVE = 2, GUI_HOVER = 3, GUI_PRESS = 4, GUI_DRAG = 5, GUI_RELEASE = 6, GUI_DRAW = 7,
    GUI_KEY = 9, GUI_DOUBLE_PRESS = 11, GUI_CLICK = 12, GUI_DOUBLE_CLICK = 15, GUI_WHEEL = 16, GUI_DROP = 17,
    GUI_TRIPLE_PRESS = 18,
};

// Presses and clicks closer than this many ms pair up.
enum { MEBO_GUI_CLICK_MS = 400 };

extern cpod *mebo_gui;

void mebo_gui_init();
void mebo_gui_exit();
// The slot of the new element, or -1 when every slot is taken.
int mebo_add_guie(cbitmap *target, int x, int y, int width, int height, int type, guie_callback callback);
int mebo_delete_guie(int slot);
void mebo_process_gui();
void mebo_gui_elevate_element(guie *e);
void mebo_gui_broadcast(int message, int type);
void mebo_gui_message(int slot, int message);
void mebo_gui_message_ex(int slot, int message, int x, int y, int buttons);
void mebo_gui_clear();
guie *mebo_get_gui_element(int slot);
int mebo_gui_num_elements();
int mebo_gui_cursor_element();
void mebo_gui_key_event(int key);
void mebo_gui_set_keyboard_focus(guie *e);
guie *mebo_gui_get_keyboard_focus();
