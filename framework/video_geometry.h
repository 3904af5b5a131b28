#pragma once
// The geometry of presentation, free of any window: where the back page goes
// in a window, whether it scales by whole numbers, and the frame rate of a
// frame time.

struct crect {
    int x, y, w, h;
};

// Where a page of page_w x page_h goes in a window of window_w x window_h:
// whole-number scaling when pixel_perfect, else the largest rectangle of the
// page's aspect (keep_aspect), else the whole window. Empty for a window
// without size.
crect mebo_dest_rect_for(int page_w, int page_h, int window_w, int window_h, int pixel_perfect,
                             int keep_aspect);
// The automatic whole-number scaling decision: 1 when the page fits a
// window at a whole scale, or when that scale fills at least nine tenths of
// the window in its limiting direction.
int mebo_auto_pixel_perfect(int page_w, int page_h, int window_w, int window_h, int windowed);
// 16.16 frames per second for a frame of dt ms.
int mebo_fps_for_frame_time(int dt);
