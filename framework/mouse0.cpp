/*
 * Reports the pointer in back-page pixels and draws a cursor bitmap there. mebo_get_mouse reads
 * the platform's window position and buttons, merges in buttons from configured keys, and scales
 * the position through the destination rectangle. mebo_set_mouse makes later reads return a chosen
 * position until the real pointer moves. The file-level statics hold the set position, visibility,
 * and the current cursor with its focus offset. mebo_mouse_init builds the built-in crosshair and
 * makes it current before any drawing.
 */
#include "framework/mouse0.h"

#include "framework/blit.h"
#include "framework/config.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/video.h"
#include "framework/sdl_library.h"

static int use_warped_mxy = 0;
static int warped_mx = 0, warped_my = 0;
static int pre_warp_mx = 0, pre_warp_my = 0;
static int mouse_visible = 1;
cbitmap *mebo_current_mouse_bmp = nullptr;
static int mebo_mouse_focus_x = 16, mebo_mouse_focus_y = 16;
cbitmap *mebo_mouse_bmp = nullptr;

// The pointer in window pixels and the platform's button mask.
static uint32_t pointer_state(int *x, int *y) {
    *x = *y = 0;
    // An installed input hook takes precedence; SDL is asked only once its video part is up,
    // otherwise the pointer reads 0, 0 with no buttons.
    if (mebo_input.mouse_state) return mebo_input.mouse_state(x, y);
    if (!mebo_sdl_was_init(SDL_INIT_VIDEO)) return 0;
    return mebo_sdl().SDL_GetMouseState(x, y);
}

void mebo_get_mouse(int *x, int *y, int *buttons) {
    // Without a page or a window (a run without one) the pointer is at 0, 0
    // with no button held.
    if (x) *x = 0;
    if (y) *y = 0;
    if (buttons) *buttons = 0;
    if (!mebo_back_page) return;
    int mx, my;
    uint32_t platform = pointer_state(&mx, &my);
    // A position set by the program holds until the pointer has moved both ways.
    if (use_warped_mxy && mx != pre_warp_mx && my != pre_warp_my) use_warped_mxy = 0;
    int window_w = 0, window_h = 0;
    if (sdl_window) mebo_sdl().SDL_GetWindowSize(sdl_window, &window_w, &window_h);
    // The outputs were already zeroed, so a zero-size window reads as 0, 0 with no button.
    if (window_w == 0 || window_h == 0) return;
    int b = 0;
    if (platform & SDL_BUTTON_LMASK) b |= MEBO_MOUSE_LEFT;
    if (platform & SDL_BUTTON_RMASK) b |= MEBO_MOUSE_RIGHT;
    if (platform & SDL_BUTTON_MMASK) b |= MEBO_MOUSE_MIDDLE;
    // Holding rmb_key turns a left press into a right press.
    if (cconfig.rmb_key && (b & MEBO_MOUSE_LEFT) && mebo_get_key_state(cconfig.rmb_key))
        b = (b & ~MEBO_MOUSE_LEFT) | MEBO_MOUSE_RIGHT;
    if (mebo_state.left_button_key && mebo_get_key_state(mebo_state.left_button_key)) b |= MEBO_MOUSE_LEFT;
    if (mebo_state.right_button_key && mebo_get_key_state(mebo_state.right_button_key)) b |= MEBO_MOUSE_RIGHT;
    if (use_warped_mxy) {
        mx = warped_mx;
        my = warped_my;
    } else {
        crect r = get_dest_rect();
        if (r.w > 0 && r.h > 0) {
            // Example: with rectangle x 80 and w 640 on a 320-wide page, window x 400 gives
            // (400-80)*320/640 = 160. The product is widened to avoid overflow, and the result is
            // not clamped, so points outside the rectangle fall off the page.
            mx = (int)((long long)(mx - r.x) * mebo_back_page->width / r.w);
            my = (int)((long long)(my - r.y) * mebo_back_page->height / r.h);
        }
    }
    if (x) *x = mx;
    if (y) *y = my;
    if (buttons) *buttons = b;
}

void mebo_get_mouse_deltas(int *dx, int *dy) {
    int x = 0, y = 0;
    mebo_get_mouse(&x, &y, nullptr);
    if (dx) *dx = x - mebo_last_mouse_x;
    if (dy) *dy = y - mebo_last_mouse_y;
}

void mebo_set_mouse(int x, int y) {
    // Records the raw pointer at the time of the set, so that mebo_get_mouse can tell later
    // movement; the platform pointer itself is not moved.
    pointer_state(&pre_warp_mx, &pre_warp_my);
    warped_mx = x;
    warped_my = y;
    use_warped_mxy = 1;
}

void mebo_create_mouse_bmp() {
    mebo_destroy_mouse_bmp();
    // At 33 by 33 the centre pixel is 16, 16, which matches the default focus.
    mebo_mouse_bmp = mebo_create_bitmap(33, 33, 32);
    if (!mebo_mouse_bmp) return;
    // A crosshair with an open centre, grey inside a white border.
    static const struct {
        int x0, y0, x1, y1;
        uint32_t colour;
    } parts[] = {
        {15, 8, 17, 24, 0xFFFFFFFF}, {8, 15, 24, 17, 0xFFFFFFFF}, {16, 9, 16, 23, 0xFFA0A0A0},
        {9, 16, 23, 16, 0xFFA0A0A0}, {11, 11, 21, 21, 0},         {16, 11, 16, 21, 0xFFFFFFFF},
        {11, 16, 21, 16, 0xFFFFFFFF}, {14, 14, 18, 18, 0},
    };
    // Parts are filled in order, so the later colour-0 rectangles cut the open centre out of the
    // strokes drawn before them.
    for (const auto &p : parts) mebo_rectfill(mebo_mouse_bmp, p.x0, p.y0, p.x1, p.y1, p.colour);
}

void mebo_destroy_mouse_bmp() {
    // Cleared first so that the cursor drawing never uses the freed bitmap.
    if (mebo_current_mouse_bmp == mebo_mouse_bmp) mebo_current_mouse_bmp = nullptr;
    mebo_mouse_bmp = mebo_destroy_bitmap(mebo_mouse_bmp);
}

void mebo_mouse_init() {
    mebo_create_mouse_bmp();
    mebo_current_mouse_bmp = mebo_mouse_bmp;
    mebo_mouse_focus_x = mebo_mouse_focus_y = 16;
    mouse_visible = 1;
}

void mebo_set_mouse_bmp(cbitmap *bmp) { mebo_current_mouse_bmp = bmp; }

void mebo_set_mouse_focus(int x, int y) {
    mebo_mouse_focus_x = x;
    mebo_mouse_focus_y = y;
}

void mebo_draw_mouse_cursor(cbitmap *target) {
    if (!mouse_visible || !mebo_current_mouse_bmp || !target) return;
    int x, y;
    mebo_get_mouse(&x, &y, nullptr);
    // Subtracting the focus puts the bitmap's focus pixel on the pointer.
    mebo_draw_sprite(mebo_current_mouse_bmp, target, 0, 0, x - mebo_mouse_focus_x, y - mebo_mouse_focus_y,
                     mebo_current_mouse_bmp->width, mebo_current_mouse_bmp->height);
}

void mebo_hide_mouse() { mouse_visible = 0; }
void mebo_show_mouse() { mouse_visible = 1; }
