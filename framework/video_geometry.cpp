/*
 * Works out presentation geometry without any window: where a page's rectangle goes in a window,
 * whether whole-number scaling suits that window, and a 16.16 frame rate from a frame time. Each
 * function depends only on its integer arguments and shares no state.
 */
#include "framework/video_geometry.h"

crect mebo_dest_rect_for(int page_w, int page_h, int window_w, int window_h, int pixel_perfect,
                             int keep_aspect) {
    crect r = {0, 0, 0, 0};
    if (window_w <= 0 || window_h <= 0) return r;
    if (page_w <= 0 || page_h <= 0) return {0, 0, window_w, window_h};
    if (pixel_perfect) {
        int m = 1;
        // A page larger than the window on either side keeps scale 1 and overhangs, so x or y can
        // go negative; for example, a 128x128 page in a 100x300 window gives x -14 and y 86.
        if (page_w <= window_w && page_h <= window_h) {
            int mx = window_w / page_w, my = window_h / page_h;
            m = mx < my ? mx : my;
        }
        r.w = m * page_w;
        r.h = m * page_h;
        r.x = (window_w - r.w) / 2;
        r.y = (window_h - r.h) / 2;
        return r;
    }
    if (!keep_aspect) return {0, 0, window_w, window_h};
    // The page that is wider in shape fills the window's width; for example, a 320x180 page in a
    // 400x400 window gives w 400, h 225 and y 87.
    if ((float)page_w / (float)page_h > (float)window_w / (float)window_h) {
        r.w = window_w;
        r.h = (int)((long long)page_h * window_w / page_w);
        r.y = (window_h - r.h) / 2;
    } else {
        r.h = window_h;
        r.w = (int)((long long)page_w * window_h / page_h);
        r.x = (window_w - r.w) / 2;
    }
    return r;
}

int mebo_auto_pixel_perfect(int page_w, int page_h, int window_w, int window_h, int windowed) {
    if (page_w >= 720 || page_w <= 0 || page_h <= 0 || window_w <= 0 || window_h <= 0) return 0;
    if (windowed && window_w >= page_w && window_h >= page_h) return 1;
    long long window_ratio = (long long)window_w * 256 / window_h;
    long long page_ratio = (long long)page_w * 256 / page_h;
    // The limiting direction decides: whole-number scaling is kept when it
    // fills at least nine tenths of the window that way.
    if (window_ratio < page_ratio)
        return (long long)page_w * (window_w / page_w) >= (long long)window_w * 9 / 10 ? 1 : 0;
    return (long long)page_h * (window_h / page_h) >= (long long)window_h * 9 / 10 ? 1 : 0;
}

int mebo_fps_for_frame_time(int dt) {
    // dt is capped at 1000 ms, so the rate is at least 1; for example, dt 16 gives 62 << 16.
    if (dt <= 0) return 1000 << 16;
    return (1000 / (dt < 1000 ? dt : 1000)) << 16;
}
