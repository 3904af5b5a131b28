#pragma once
// The text field: a gui element of type 4 showing a text buffer.
#include "framework/ctext.h"

enum { CTEXT_FIELD_TYPE = 4 };

// Adds a field at the rectangle of the bitmap, links element and buffer both
// ways and gives the field keyboard focus. The slot, or -1 when the gui is
// full.
int mebo_gui_add_ctext_field(cbitmap *bitmap, int x, int y, int width, int height, ctext *ct);
// The field's gui message handler: pointer and key messages edit the buffer
// through ctext_handle_pointer and ctext_handle_key; draw messages draw it
// clipped to the field, by the buffer's draw callback when it has one.
void vhand_ctextfield(guie *e, int x, int y, int buttons, int message);
// Draws the buffer into the rectangle: background, glyphs in white and, while
// its field has keyboard focus, the blinking cursor box. Selections and tabs
// are not drawn specially.
void draw_ctext(cbitmap *bitmap, int x, int y, int width, int height, ctext *ct);
