#pragma once
// Mirrored 8-bit sprite draw: source column sx+i goes to dx+w-1-i. The window
// is already clipped; colour index 0 is transparent.
#include "framework/gfx.h"

void mebo_draw_sprite8_h(cbitmap *s, cbitmap *d, int sx, int sy, int dx, int dy, int w, int h);
