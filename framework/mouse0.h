#pragma once
// The mouse: position in back-page pixels through the presentation's
// destination rectangle, buttons, a position set by the program, and the
// built-in crosshair cursor.
#include "framework/gfx.h"

// Button bits of mebo_get_mouse.
enum { MEBO_MOUSE_LEFT = 1, MEBO_MOUSE_RIGHT = 2, MEBO_MOUSE_MIDDLE = 4 };

extern cbitmap *mebo_current_mouse_bmp;
extern cbitmap *mebo_mouse_bmp;

// Each output may be null; every other one is written.
void mebo_get_mouse(int *x, int *y, int *buttons);
void mebo_get_mouse_deltas(int *dx, int *dy);
void mebo_set_mouse(int x, int y);
void mebo_mouse_init();
void mebo_create_mouse_bmp();
// Frees the built-in cursor (at video shutdown).
void mebo_destroy_mouse_bmp();
void mebo_set_mouse_bmp(cbitmap *bmp);
void mebo_set_mouse_focus(int x, int y);
void mebo_draw_mouse_cursor(cbitmap *target);
void mebo_hide_mouse();
void mebo_show_mouse();
