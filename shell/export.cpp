/*
 * Presents display page 0 through the back page and pumps window messages; nothing happens when
 * either page is missing.
 */
#include "shell/export.h"

#include "console/state.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/mebo.h"
#include "framework/video.h"

void show_vemox_screen() {
    cbitmap *page = pstate.display_pages[0];
    if (!page || !mebo_back_page) return;
    mebo_blit(page, mebo_back_page, 0, 0, 0, 0, page->width, page->height);
    mebo_blit_back_page();
    mebo_handle_messages();
}
