#pragma once
// The map and single cells, sheet pixels and sprite flags of the cart
// behind console memory, and the map drawn as sprites or sampled by
// textured lines. Indexes outside the sheet, map or flag table read 0 and
// writes there are dropped.

#include <cstdint>

// Map cells (cel_x, cel_y) to (cel_x + cel_w - 1, cel_y + cel_h - 1) as 8x8
// sprites at page position (sx, sy); cell 0 is never drawn, and with layers
// set only cells whose flags share a bit with it. Returns the drawn cells'
// clipped area (the charge), or -1 when cel_w or cel_h is below 1.
int vemox_map(int cel_x, int cel_y, int sx, int sy, int cel_w, int cel_h, int layers);
// A line between page points whose colours come from the map, starting at
// map position (mx, my) in 16.16 cells and stepping (mdx, mdy) a pixel.
// Returns its step count: 0 when rejected.
int draw_tline(int x0, int y0, int x1, int y1, int32_t mx, int32_t my, int32_t mdx, int32_t mdy, int layers);

int vemox_sget(int x, int y);
// Writes through console memory, so the shared map half and the RAM image
// follow.
void vemox_sset(int x, int y, int colour);
int vemox_mget(int x, int y);
void vemox_mset(int x, int y, int v);
// The flag byte of sprite n; 0 outside 0-255.
int vemox_fget(int n);
void vemox_fset(int n, int v);
