// Stand-ins for the steps of the shell's other screens (boot sequence, pause
// menu, prompt, key configuration, recording, browser) until they are built.
// Each changes nothing; a module that builds one deletes its line here.
#include <algorithm>
#include <cstring>

#include "cart/embedded.h"
#include "cart/working.h"
#include "shell/app_state.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/video.h"
#include "shell/shell.h"

int load_splash_bmp() { return 0; }
void do_export(const char *) {}
void gpio_close() {}
void handle_dropped_file() {}
void trovex_update() {}
void update_load_download() {}
void record_video_frame() {}
int save_png_screenshot(cbitmap *, int) { return 1; }
void reset_video() {}
int save_gif(int) { return 9; }
int get_current_gif_len() { return 0; }

// The main draw, until the presentation is built: display page 0 as it is.
void mebo_main_draw() {
    cbitmap *page = pstate.display_pages[0];
    if (!page || !pstate.screen_page) return;
    for (int y = 0; y < 128; y++) std::memcpy(pstate.screen_page->rows[y], page->rows[y], 128);
    if (mebo_back_page && mebo_back_page->depth == 8)
        for (int y = 0; y < 128 && y < mebo_back_page->height; y++)
            std::memcpy(mebo_back_page->rows[y], pstate.screen_page->rows[y],
                        static_cast<size_t>(std::min(128, mebo_back_page->width)));
}
