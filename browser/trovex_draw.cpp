// The browser's look on display page 0: a title bar with the lists' tabs,
// six rows of the open list with icons and the pointer, the selected cart's
// label and names, the search entry with its letter wheel, the cart menu
// and the kiosk mode's exit menu.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "browser/trovex.h"
#include "browser/trovex_ui.h"
#include "cart/label.h"
#include "cart/working_state.h"
#include "console/commands.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/pod.h"
#include "framework/text.h"
#include "framework/video.h"
#include "shell/app_state.h"

namespace {

constexpr int POINTER_PICTURE = 245;
constexpr int STAR_PICTURE = 188;
constexpr int ROW_HEIGHT = TROVEX_ROW_HEIGHT;
constexpr int LIST_TOP = 11;
// Last pixel row of the list area: the bottom of the last whole row's
// highlight, so that no entry shows cut in half.
constexpr int LIST_BOTTOM = LIST_TOP + TROVEX_VISIBLE_ROWS * ROW_HEIGHT - 2;
// The label's 64 rows with their frame sit between the divider below the
// list and the bottom bar.
constexpr int LABEL_Y = LIST_BOTTOM + 4;
constexpr int BAR_Y = 121;
static_assert(LABEL_Y + 64 < BAR_Y, "the bottom bar would cover the label");

enum { INK = 0, NAVY = 1, PLUM = 2, SLATE = 5, SILVER = 6, WHITE = 7, DUSK = 13, SKY = 12 };

cbitmap *page() { return pstate.display_pages[0]; }

void text(const char *s, int x, int y, int colour) {
    mebo_draw_text_ex(page(), s, font_pod(), x, y, MEBO_TEXT_ONE_COLOUR, (uint32_t)colour);
}

void picture(int item, int x, int y) {
    if (!resource_pod() || item <= 0) return;
    auto *p = (cbitmap *)cpod_get_item(resource_pod(), item, CPOD_BITMAP);
    if (p && p->depth == 8 && p->width > 1) mebo_draw_sprite(p, page(), 0, 0, x, y, p->width, p->height);
}

// Text cut to the characters that fit in width pixels (4 a character).
void text_fit(const char *s, int x, int y, int width, int colour) {
    char cut[64];
    std::snprintf(cut, sizeof cut, "%.*s", std::max(width / 4, 0), s);
    text(cut, x, y, colour);
}

void draw_title_bar(const struct trovex_list *list) {
    mebo_rectfill(page(), 0, 0, 127, 8, NAVY);
    int x = 2;
    if (!app.kiosk_browser) {
        for (int i = 0; i < trovex_lists; i++, x += 8) {
            if (i == list_index) mebo_rectfill(page(), x - 1, 0, x + 7, 8, PLUM);
            picture(trovex_list[i].icon, x, 1);
        }
        x += 2;
    }
    text_fit(list->title, x, 2, 126 - x, WHITE);
}

void draw_rows(const struct trovex_list *list) {
    mebo_set_clip(page(), 0, LIST_TOP - 1, 128, LIST_BOTTOM + 1);
    int scroll = (int)(list->scroll_y >> 16);
    for (int i = 0; i < list->count; i++) {
        int y = LIST_TOP + i * ROW_HEIGHT - scroll;
        if (y < LIST_TOP - ROW_HEIGHT || y > LIST_BOTTOM) continue;
        const trovex_item &item = list->items[i];
        bool selected = i == list->selected;
        if (selected) {
            mebo_rectfill(page(), 0, y - 1, 127, y + 5, PLUM);
            picture(POINTER_PICTURE, 1, y - 1);
        }
        picture(item.icon ? item.icon : get_icon_for_item(const_cast<trovex_item *>(&item)), 9, y - 1);
        text_fit(item.title, 18, y, 96, selected ? WHITE : SILVER);
        if (item.favourite) picture(STAR_PICTURE, 119, y - 1);
    }
    if (list->count == 0) text("(empty)", 18, LIST_TOP, SLATE);
    mebo_reset_clip(page());
}

// The page colour each label colour shows as: the sixteen as they are, an
// extended colour as the nearest of the sixteen (the browser's page shares
// one screen palette).
void label_colours(uint8_t shown[256]) {
    for (int v = 0; v < 256; v++) shown[v] = (uint8_t)(v & 15);
    if (!mebo_palette) return;
    for (int e = 128; e < 144; e++) {
        const uint8_t *want = mebo_palette + e * 3;
        int best = 0, best_distance = 1 << 30;
        for (int c = 0; c < 16; c++) {
            const uint8_t *have = mebo_palette + c * 3;
            int dr = want[0] - have[0], dg = want[1] - have[1], db = want[2] - have[2];
            int distance = dr * dr + dg * dg + db * db;
            if (distance < best_distance) best = c, best_distance = distance;
        }
        shown[e] = (uint8_t)best;
    }
}

// An entry without a label gets one from its cart file once it is
// selected: a local cart's file, or a web cart's cached copy or kept label.
char last_tried[TROVEX_TEXT_SIZE * 2 + 2];

void fetch_label(trovex_item &item) {
    if (item.label || item.type != TROVEX_CART) return;
    char key[sizeof last_tried];
    std::snprintf(key, sizeof key, "%s|%s", item.lid, item.path);
    if (!std::strcmp(key, last_tried)) return;
    std::memcpy(last_tried, key, sizeof last_tried);
    if (item.lid[0]) {
        item.label = create_label_from_cart_lid(item.lid);
    } else if (item.path[0]) {
        char path[MEBO_PATH_MAX * 2], below[MEBO_PATH_MAX];
        std::snprintf(path, sizeof path, "%s%s", pstate.root_path, item.path);
        vemox_root_files_inside inside;
        if (vemox_path_inside_root(path, below)) item.label = create_label_from_file(path);
    }
}

// The selected cart's label at half size, beside its names.
void draw_selected(struct trovex_list *list) {
    mebo_rectfill(page(), 0, LIST_BOTTOM + 1, 127, LIST_BOTTOM + 1, SLATE);
    if (list->selected < 0 || list->selected >= list->count) return;
    trovex_item &item = list->items[list->selected];
    if (item.type != TROVEX_CART) return;
    fetch_label(item);
    mebo_rect(page(), 1, LABEL_Y - 1, 66, LABEL_Y + 64, SLATE);
    if (item.label && item.label->width == TROVEX_LABEL_SIDE && item.label->height == TROVEX_LABEL_SIDE) {
        uint8_t shown[256];
        label_colours(shown);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 64; x++) page()->rows[LABEL_Y + y][2 + x] = shown[item.label->rows[y * 2][x * 2]];
    } else {
        text("no label", 18, LABEL_Y + 29, SLATE);
    }
    int y = LABEL_Y;
    char line[64];
    std::snprintf(line, sizeof line, "%.14s", item.title);
    text(line, 70, y, WHITE);
    if (std::strlen(item.title) > 14) {
        std::snprintf(line, sizeof line, "%.14s", item.title + 14);
        text(line, 70, y += 6, WHITE);
    }
    if (item.author[0]) {
        std::snprintf(line, sizeof line, "by %.11s", item.author);
        text(line, 70, y += 8, DUSK);
    }
    if (item.lid[0]) {
        std::snprintf(line, sizeof line, "#%.13s", item.lid);
        text(line, 70, y += 8, DUSK);
    }
}

void draw_bottom_bar() {
    mebo_rectfill(page(), 0, BAR_Y, 127, 127, NAVY);
    const char *hint = trovex_console_shown         ? "z/x back to the list"
                       : pstate.download_state != 0 ? "loading.. (esc cancels)"
                       : app.kiosk                  ? "z/x choose   esc menu"
                                                    : "z/x choose   enter menu";
    text(hint, 2, BAR_Y + 1, DUSK);
}

void draw_box(int x0, int y0, int x1, int y1) {
    mebo_rectfill(page(), x0, y0, x1, y1, INK);
    mebo_rect(page(), x0, y0, x1, y1, SKY);
}

void draw_search(const struct trovex_list *list) {
    draw_box(8, 34, 119, 70);
    text("search", 12, 37, SKY);
    const char *hint = list->entry_state == 3 ? "up/down letter, x: go" : "type, enter to search";
    text(hint, 12, 62, SLATE);
    int x = 12, y = 49;
    text(list->search_text, x, y, WHITE);
    int cx = x + list->search_cursor * 4;
    bool blink = ((trovex_animation_ms() / 300) & 1) == 0;
    if (list->entry_state == 3) {
        // The wheel: the letters before and after the one at the cursor.
        char c = list->search_text[list->search_cursor];
        const char *found = c ? std::strrchr(trovex_letter_wheel, c) : nullptr;
        int w = found ? (int)(found - trovex_letter_wheel) : 0;
        char above[2] = {trovex_letter_wheel[(w + 36) % 37], 0}, below[2] = {trovex_letter_wheel[(w + 1) % 37], 0};
        text(above, cx, y - 7, DUSK);
        text(below, cx, y + 7, DUSK);
    }
    if (blink || list->entry_state == 3) mebo_rectfill(page(), cx, y + 5, cx + 2, y + 5, SKY);
}

void draw_exit_menu() {
    static const char *const labels[3] = {"shutdown", "exit to console", "back"};
    draw_box(20, 44, 107, 78);
    for (int i = 0; i < 3; i++) {
        int y = 50 + i * 8;
        if (i == trovex_exit_menu_item) picture(POINTER_PICTURE, 24, y - 1);
        text(labels[i], i == trovex_exit_menu_item ? 34 : 33, y, WHITE);
    }
}

}  // namespace

void trovex_retry_labels() { last_tried[0] = 0; }

void draw_cart_menu() {
    cbitmap *p = page();
    if (!p || !cart_menu_tt || !cart_menu_y1) return;
    mebo_set_clip(p, 0, cart_menu_y0 + 1, 128, cart_menu_y1);
    int y = cart_menu_y0 + 20 - 8 * std::max(cart_menu_index, 2);
    for (int i = 0; i < cart_menu_items; i++, y += 8) {
        const char *label = cart_menu_item[i].label;
        if (cart_menu_item[i].action == 32) label = cconfig.sound_volume != 0 ? "sound:on" : "sound:off";
        if (cart_menu_item[i].action == 33) label = mebo_get_windowed() ? "fullscreen:off" : "fullscreen:on";
        bool highlighted = i == cart_menu_index;
        text(label, highlighted ? 25 : 24, y, WHITE);
        if (highlighted) picture(POINTER_PICTURE, 14, y - 1);
    }
    mebo_reset_clip(p);
}

void trovex_draw() {
    cbitmap *p = page();
    if (!p) return;
    mebo_reset_clip(p);
    if (trovex_console_shown) {
        draw_bottom_bar();
        return;
    }
    mebo_clear_bitmap(p);
    struct trovex_list *list = &trovex_list[list_index];
    draw_title_bar(list);
    draw_rows(list);
    draw_selected(list);
    draw_bottom_bar();
    if (list->entry_state != 0) draw_search(list);
    cart_menu_tt = cart_menu != CART_MENU_NONE;
    if (cart_menu_tt) {
        cart_menu_y0 = 30;
        cart_menu_y1 = 96;
        draw_box(8, cart_menu_y0, 119, cart_menu_y1);
        draw_cart_menu();
    }
    if (trovex_exit_menu) draw_exit_menu();
}
