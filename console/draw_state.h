#pragma once
// The draw state every drawing call reads, also reachable as the registers
// 0x5F00-0x5F7F of console memory.

struct vemox_draw_state {
    int draw_pal[16];    // bits 0-3 the colour drawn for c; bit 4: c transparent
    int screen_pal[16];  // colour shown for each page colour
    int clip_x0, clip_y0, clip_x1, clip_y1;  // x1 and y1 exclusive
    int pen;             // low nibble first colour, high nibble second
    int cursor_x, cursor_y;
    int camera_x, camera_y;
    int screen_mode;
    int fill_pattern;    // bits 0-15 the pattern, bit 16 transparency
    int line_invalid;    // bit 0: no line end point remembered
    int line_x, line_y;
    int plane_mask, write_mask, read_mask;
};
