/*
 * Draws resource-pod pictures and font-pod text on a page; a null page draws nothing.
 */
#include "shell/ui_draw.h"

#include <cstdint>

#include "cart/working_state.h"
#include "framework/blit.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/text.h"

cbitmap *resource_picture(int item) {
    return static_cast<cbitmap *>(cpod_get_item(resource_pod(), item, CPOD_BITMAP));
}

void draw_resource_picture(cbitmap *page, int item, int x, int y) {
    cbitmap *picture = resource_picture(item);
    // A picture whose depth differs from the page's is skipped, not converted.
    if (page && picture && picture->depth == page->depth)
        mebo_draw_sprite(picture, page, 0, 0, x, y, picture->width, picture->height);
}

void draw_console_text(cbitmap *page, const char *text, int x, int y, int colour) {
    if (page) mebo_draw_text_ex(page, text, font_pod(), x, y, MEBO_TEXT_ONE_COLOUR, static_cast<uint32_t>(colour));
}
