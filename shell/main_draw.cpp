// The shell's draw: composes one frame of the player on the back page. The
// console screen is presented through the screen palette and screen mode,
// then the pause menu, the busy spinner, the copy for recordings, the
// message bar, the glitch, the frame, the extra displays and the overlays
// go on top, in that order.
#include <cstring>

#include "cart/save.h"
#include "cart/working_state.h"
#include "console/present.h"
#include "console/slice.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/sdl2.h"
#include "framework/text.h"
#include "shell/app_state.h"
#include "shell/keyconfig.h"
#include "shell/message_bar.h"
#include "shell/pause_menu.h"
#include "shell/ui_draw.h"
#include "shell/shell.h"
#include "shell/vemox.h"

namespace {

constexpr int RESOURCE_BUSY_SPINNER = 212;      // 12 frames
constexpr int RESOURCE_DOWNLOAD_SPINNER = 229;  // 16 frames
constexpr int GLITCH_SHOWN_MS = 149;

void copy_page(cbitmap *src, cbitmap *dst, int dx, int dy) {
    if (src && dst) mebo_blit(src, dst, 0, 0, dx, dy, 128, 128);
}

// The stopped console's bar at the bottom of display page 0.
void draw_stopped_bar(cbitmap *page) {
    mebo_rectfill(page, 0, 121, 127, 127, 6);
    mebo_rectfill(page, 0, 120, 127, 120, 0);
    draw_console_text(page, " stopped. press button to exit", 1, 122, 1);
}

void draw_busy_spinner(cbitmap *back) {
    int half = pstate.spinner_frames / 2;
    bool downloading = pstate.download_state != 0 ||
                       (app.message_bar.end != 0 && !std::strcmp(app.message_bar.text, "download failed"));
    int item = downloading ? RESOURCE_DOWNLOAD_SPINNER + (half & 15) : RESOURCE_BUSY_SPINNER + ((half % 12) + 12) % 12;
    draw_resource_picture(back, item, 3, 3);
}

// Displays 1-3 into their tiles of the back page. They are presented
// through a page of their own, so the screen page keeps display 0 for
// screenshots and labels.
void draw_extra_displays(cbitmap *back) {
    static cbitmap *extra_screen;
    if (!extra_screen) extra_screen = mebo_create_bitmap(128, 128, 8);
    if (!extra_screen) return;
    cbitmap *screen = pstate.screen_page;
    pstate.screen_page = extra_screen;
    int across = back->width / 128, down = back->height / 128;
    for (int i = 0; i < down; i++)
        for (int j = 0; j < across; j++) {
            int d = i * across + j;
            if (d < 1 || d > 3) continue;
            blit_vemox_back_page_to_vemox_screen(d);
            copy_page(extra_screen, back, 128 * j, 128 * i);
        }
    pstate.screen_page = screen;
}

}  // namespace

void mebo_main_draw() {
    app.message_bar.hover[0] = 0;
    const int started = mebo_get_time();
    // A pending request keeps the last frame on the window.
    if (pstate.request) return;
    cbitmap *back = mebo_back_page;
    mebo_clear_bitmap(back);

    cbitmap *page0 = pstate.display_pages[0];
    if (page0 && pstate.mode == VEMOX_MODE_PROMPT) {
        if (pstate.overlay) {
            if (pstate.overlay == 1) keyconfig_draw(page0);
            if (pstate.overlay == 2) shell_browser_draw();
        } else if (pstate.view == 0) {
            draw_stopped_bar(page0);
        }
    }

    const bool menu_open = app.pause_menu.page != 0;
    if (pstate.download_state && !pstate.running && pstate.mode == VEMOX_MODE_RUNNING)
        copy_page(page0, pstate.screen_page, 0, 0);
    else if (wcart.busy_ticks == 0 && (!pstate.hold_frame || menu_open))
        blit_vemox_back_page_to_vemox_screen(0);
    // Otherwise the screen page keeps the last presented picture.

    if (back) {
        copy_page(pstate.screen_page, back, 0, 0);
        if (menu_open) draw_paused_menu(back);
        if ((wcart.busy_ticks > 0 || wcart.cart_swap_cooldown > 27) && pstate.mode == VEMOX_MODE_RUNNING &&
            pstate.running)
            draw_busy_spinner(back);
        // Recordings take the menu and spinner, not what follows.
        copy_page(back, app.video_frame, 0, 0);
        draw_message_bar(back);
    }
    pstate.draw_ms = mebo_get_time() - started;

    const int now = mebo_get_time();
    if (back && now >= pstate.extpal_glitch_time - GLITCH_SHOWN_MS && now < pstate.extpal_glitch_time)
        draw_extpal_glitch(back);
    if (back && pstate.tv_frame) draw_tv_frame(back);

    // Every cart file name gives an id; only a cart from the web service is
    // kept to one display.
    const bool web_cart = pstate.cart_id[0] && working_cart_from_web();
    if (web_cart || !pstate.running || pstate.tv_frame || !(pstate.ram[0x5F36] & 1) || !back) {
        set_draw_display(0);
        for (int d = 1; d < get_number_of_displays(); d++) mebo_clear_bitmap(pstate.display_pages[d]);
    } else {
        draw_extra_displays(back);
    }

    if (back && app.perf_overlay) draw_resource_data(back);
    if (back && !menu_open) draw_cpu_spinner(back);
}
