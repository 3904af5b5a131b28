/*
 * Runs the pause menu over a running cart: update_paused_menu_step opens it on a pause press or
 * puts up the update prompt, process_paused_keypresses moves the selection and hands the chosen
 * item's type to act, and draw_paused_menu draws whichever page app.pause_menu.page names. Items
 * are rebuilt from scratch by build_paused_menu for the current page, so any action that changes
 * the page or a setting shown in a label rebuilds them. Closing clears the queued keys and blocks
 * the buttons, so the press that chose an item waits for release instead of reaching the cart.
 */
#include "shell/pause_menu.h"

#include <cstdio>
#include <cstring>

#include "cart/working_state.h"
#include "console/browser_link.h"
#include "console/button.h"
#include "console/mem.h"
#include "console/present.h"
#include "console/run.h"
#include "console/run_chain.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/config.h"
#include "framework/controllers.h"
#include "framework/gfx.h"
#include "framework/keys0.h"
#include "framework/math.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "framework/text.h"
#include "framework/video.h"
#include "shell/app_state.h"
#include "shell/keyconfig.h"
#include "shell/ui_draw.h"

namespace {

// Address peeked and poked with vemox_peek/vemox_poke when pause is pressed: a value of 1 there
// means the cart handles the press itself.
constexpr int PAUSE_REGISTER = 0x5F30;
// Resource picture numbers for draw_resource_picture; SPINNER is the first of a run of frames
// offset by 0 to 9.
constexpr int POINTER = 245, STAR = 188, CONTROLS = 246, FRAME_UP = 247, FRAME_DOWN = 248, SPINNER = 212;
// The items' outline ends at column OUTLINE_RIGHT; a label starts at
// LABEL_X, a pixel further while selected, and ends a pixel short of the
// outline.
constexpr int OUTLINE_RIGHT = 103, LABEL_X = 34;
// 103 - 1 - 35 = 67 pixels: the room from a selected label's start to one pixel short of the
// outline, so a label that fits while selected also fits unselected.
constexpr int LABEL_WIDTH = OUTLINE_RIGHT - 1 - (LABEL_X + 1);

void block_escape() { block_mebokey[MEBO_SCANCODE_ESCAPE] = 1; }

// The key queue is cleared only when the menu really was open, so closing an already closed menu
// does not drop keys meant for the cart.
void close_menu() {
    if (app.pause_menu.page != PAUSE_CLOSED) pstate.key_queue.count = 0;
    app.pause_menu.page = PAUSE_CLOSED;
    if (!mebo_state.paused) block_buttons();
}

// Items that close the menu call close_menu first. Favourite, sound and fullscreen leave it open.
// Any type not listed, including -1 and PAUSE_UPDATE, does nothing.
void act(int type) {
    switch (type) {
        case PAUSE_CONTINUE: close_menu(); break;
        case PAUSE_RESET:
            close_menu();
            pstate.reset_pending = 1;
            break;
        case PAUSE_STOP:
            close_menu();
            pstate.request = VEMOX_REQUEST_STOP;
            pstate.stop_state = 2;
            break;
        case PAUSE_EDIT:
            close_menu();
            suspend_program();
            pstate.overlay = 0;
            pstate.mode = VEMOX_MODE_PROMPT;
            pstate.draw_state.pen = 6;
            break;
        case PAUSE_FAVOURITE:  // the menu stays open
            if (browser_link.toggle_favourite) browser_link.toggle_favourite(pstate.cart_id, pstate.path_below_root);
            break;
        case PAUSE_BREADCRUMB: follow_current_breadcrumb(); break;
        case PAUSE_QUIT: mebo_quit = 1; break;
        // The page is set before build_paused_menu because the build reads it; the selection then
        // goes back to the first item, since the old index may be past the new count.
        case PAUSE_OPTIONS_PAGE:
            app.pause_menu.page = PAUSE_OPTIONS;
            build_paused_menu();
            app.pause_menu.selected = 0;
            break;
        case PAUSE_SOUND:
            // Toggles between mute and the app's volume, falling back to 256 when app.volume is 0.
            cconfig.sound_volume = cconfig.sound_volume != 0 ? 0 : (app.volume ? app.volume : 256);
            build_paused_menu();
            break;
        case PAUSE_FULLSCREEN:
            mebo_toggle_fullscreen();
            build_paused_menu();
            break;
        case PAUSE_BACK:
            app.pause_menu.page = PAUSE_MAIN;
            build_paused_menu();
            app.pause_menu.selected = 0;
            break;
        case PAUSE_KEYS:
            keyconfig_init();
            app.pause_menu.page = PAUSE_KEYCONFIG;
            block_buttons();
            break;
        case PAUSE_CONTROLS_PAGE: app.pause_menu.page = PAUSE_CONTROLS; break;
        default:
            // Cart items are PAUSE_CART_ITEM + 1 to + 5, so for example 0x103 sets
            // menu_selected[3].
            if (type > PAUSE_CART_ITEM && type <= PAUSE_CART_ITEM + 5) {
                pstate.menu_selected[type - PAUSE_CART_ITEM] = 1;
                close_menu();
            }
            break;
    }
}

// In its own colours while the running cart is a favourite, else in colour 13.
void draw_favourite_star(cbitmap *page, int y) {
    bool favourite = browser_link.is_favourite && browser_link.is_favourite(pstate.cart_id, pstate.path_below_root);
    cbitmap *star = resource_picture(STAR);
    // A missing star picture also takes this branch, the only one that does not read star's size.
    if (favourite || !star)
        draw_resource_picture(page, STAR, 74, y);
    else
        mebo_draw_sprite_col(star, page, 0, 0, 74, y, star->width, star->height, 13, 0);
}

}  // namespace

void add_paused_menu_item(const char *label, int type) {
    // Items past PAUSE_MENU_ITEMS are dropped without notice.
    if (app.pause_menu.count >= PAUSE_MENU_ITEMS) return;
    paused_menu_item &item = app.pause_menu.items[app.pause_menu.count++];
    std::memset(&item, 0, sizeof item);
    std::strncpy(item.label, label ? label : "", PAUSE_LABEL_CHARS);
    item.label[mebo_text_fit(item.label, font_pod(), LABEL_WIDTH)] = 0;  // wide glyphs take more room
    item.type = type;
}

// Pages other than main and options end with no items. A cart with labels only in slots 2 and 4
// gives continue, both labels, options, reset cart and quit: six items.
void build_paused_menu() {
    app.pause_menu.count = 0;
    if (app.pause_menu.page == PAUSE_MAIN) {
        add_paused_menu_item("continue", PAUSE_CONTINUE);
        for (int i = 1; i <= 5; i++)
            if (pstate.menu_labels[i][0]) add_paused_menu_item(pstate.menu_labels[i], PAUSE_CART_ITEM + i);
        add_paused_menu_item("options", PAUSE_OPTIONS_PAGE);
        add_paused_menu_item("reset cart", PAUSE_RESET);
        if (const char *label = get_run_chain_label(); label && label[0])
            add_paused_menu_item(label, PAUSE_BREADCRUMB);
        add_paused_menu_item("quit", PAUSE_QUIT);
        if (app.run) add_paused_menu_item("shutdown", PAUSE_QUIT);
    } else if (app.pause_menu.page == PAUSE_OPTIONS) {
        add_paused_menu_item(cconfig.sound_volume != 0 ? "sound:on" : "sound:off", PAUSE_SOUND);
        // Each options label shows the current state, so the rebuild after a toggle is what
        // updates the text.
        add_paused_menu_item(mebo_get_windowed() ? "fullscreen:off" : "fullscreen:on", PAUSE_FULLSCREEN);
        add_paused_menu_item("controls", PAUSE_CONTROLS_PAGE);
        add_paused_menu_item("back", PAUSE_BACK);
    }
}

void open_paused_menu() {
    app.pause_menu.page = PAUSE_MAIN;
    build_paused_menu();
    app.pause_menu.selected = 0;
}

void set_paused_menu_state(int page) {
    // Unlike close_menu, this does not block the buttons.
    if (page == PAUSE_CLOSED && app.pause_menu.page != PAUSE_CLOSED) pstate.key_queue.count = 0;
    app.pause_menu.page = page;
}

void update_paused_menu_step() {
    // The prompt replaces the main page with two items without build_paused_menu, and
    // update_available is cleared so it is shown once.
    if (app.pause_menu.update_available) {
        app.pause_menu.page = PAUSE_MAIN;
        app.pause_menu.count = 0;
        add_paused_menu_item("update cart", PAUSE_UPDATE);
        add_paused_menu_item("skip", PAUSE_CONTINUE);
        app.pause_menu.selected = 0;
        app.pause_menu.update_available = 0;
        block_escape();
        block_buttons();
    }
    // Both branches block escape and the buttons, so a pause press the cart took is not also seen
    // as an opening press on the next tick.
    if (pstate.buttons.held[0][VEMOX_BUTTON_PAUSE] && pstate.running && app.pause_menu.page == PAUSE_CLOSED) {
        if (vemox_peek(&pstate, wcart.cart, PAUSE_REGISTER) == 1)
            vemox_poke(&pstate, wcart.cart, PAUSE_REGISTER, 0);  // the cart took this press
        else
            open_paused_menu();
        block_escape();
        block_buttons();
    }
}

void process_paused_keypresses() {
    app_pause_menu &m = app.pause_menu;
    if ((m.page == PAUSE_MAIN || m.page == PAUSE_OPTIONS) && m.count > 0) {
        int s = m.selected;
        if (button_pressed(VEMOX_BUTTON_UP, 0)) s--;
        if (button_pressed(VEMOX_BUTTON_DOWN, 0)) s++;
        // Wraps both ways. With 4 items, up from 0 gives s = -1 and 4 - 1 = 3; down from 3 gives 4
        // % 4 = 0.
        m.selected = s < 0 ? m.count - ((-s) % m.count) : s % m.count;
        // A negative multiple of the count, such as -4, gives m.count here, which wraps to 0.
        if (m.selected == m.count) m.selected = 0;
    }
    if (button_pressed(VEMOX_BUTTON_O, 0) || button_pressed(VEMOX_BUTTON_X, 0) ||
        button_pressed(VEMOX_BUTTON_PAUSE, 0)) {
        // Every button code from O to PAUSE is released and blocked, so the confirming press
        // cannot act again on the next tick or reach the cart.
        for (int b = VEMOX_BUTTON_O; b <= VEMOX_BUTTON_PAUSE; b++) {
            pstate.buttons.held[0][b] = 0;
            pstate.buttons.blocked[0][b] = 1;
        }
        // -1 when nothing is selectable, which act ignores.
        int type = m.selected >= 0 && m.selected < m.count ? app.pause_menu.items[m.selected].type : -1;
        act(type);
        if (type == PAUSE_CONTROLS_PAGE) return;
    }
    // After an item closed the menu, the buttons are blocked, as close_menu does.
    if (!mebo_state.paused && m.page == PAUSE_CLOSED) block_buttons();
}

void draw_paused_menu(cbitmap *page) {
    const app_pause_menu &m = app.pause_menu;
    if (m.page == PAUSE_KEYCONFIG) {
        keyconfig_draw(page);
        return;
    }
    if (m.page == PAUSE_CONTROLS) {
        draw_paused_controls_menu(page);
        return;
    }
    if (m.page != PAUSE_MAIN && m.page != PAUSE_OPTIONS) return;
    // Half the box height: 6 items give (48 + 8) / 2 = 28, so the box spans rows 35 to 92 and the
    // first label sits at row 42.
    int h = (m.count * 8 + 8) / 2;
    bool prompt = m.count > 0 && app.pause_menu.items[0].type == PAUSE_UPDATE;
    // With the update prompt the item box moves down 22 rows, leaving room for the message box at
    // rows 25 to 55.
    int u = prompt ? 22 : 0;
    draw_tinted_rect_adaptive(page, 23, 63 + u - h, 104, 64 + u + h, 1);
    mebo_rect(page, 24, 64 + u - h, OUTLINE_RIGHT, 63 + u + h, 7);
    if (prompt) {
        draw_tinted_rect_adaptive(page, 10, 25, 118, 55, 1);
        mebo_rect(page, 11, 26, 117, 54, 7);
        draw_console_text(page, "a new version of this", 22, 34, 7);
        draw_console_text(page, "cartridge is available", 20, 42, 7);
        int now = mebo_get_time();
        int c = fcos(now * 50);
        // The two spinners use cosines half a phase apart and move opposite ways (+c and -c over
        // 2000); below -1999 each shows its first frame at a fixed column.
        if (c < -1999)
            draw_resource_picture(page, SPINNER, 63, 59);
        else
            draw_resource_picture(page, SPINNER + (c / 8000) % 10, 63 + c / 2000, 59);
        c = fcos(now * 50 + 0x8000);
        if (c < -1999)
            draw_resource_picture(page, SPINNER, 56, 59);
        else
            draw_resource_picture(page, SPINNER + (c / 8000) % 10, 56 - c / 2000, 59);
    }
    for (int i = 0; i < m.count; i++) {
        int y = 70 + u - h + 8 * i;
        draw_console_text(page, app.pause_menu.items[i].label, i == m.selected ? LABEL_X + 1 : LABEL_X, y, 7);
        if (i == m.selected) draw_resource_picture(page, POINTER, 25, y - 1);
        if (app.pause_menu.items[i].type == PAUSE_FAVOURITE) draw_favourite_star(page, y - 1);
    }
}

void draw_controls_button(cbitmap *page, int button, int player, int x, int y) {
    // Only button codes 0 to 6 have a letter in the table below.
    if (button > 6) return;
    // A button counts as pressed when its key is down or its analog value is above 128; pressed
    // buttons use the lowered frame and their glyph drops one pixel.
    bool pressed = player_key(button, player) != 0 || player_button(button, player) > 128;
    draw_resource_picture(page, pressed ? FRAME_DOWN : FRAME_UP, x, y);
    // The glyph code is the button's letter from the table plus 31.
    char glyph[2] = {static_cast<char>("lrudoxp"[button] + 31), 0};
    draw_console_text(page, glyph, x, pressed ? y + 1 : y, 7);
}

void draw_paused_controls_menu(cbitmap *page) {
    cbitmap *picture = resource_picture(CONTROLS);
    // Without the picture the half sizes are 0 and everything is placed around (64, 64).
    int hw = picture ? picture->width / 2 : 0, hh = picture ? picture->height / 2 : 0;
    draw_tinted_rect_adaptive(page, 63 - hw, 63 - hh, 64 + hw, 64 + hh, 1);
    mebo_rect(page, 64 - hw, 64 - hh, 63 + hw, 63 + hh, 7);
    draw_resource_picture(page, CONTROLS, 64 - hw, 64 - hh);
    for (int player = 0; player < 2; player++) {
        // Player 0's row of buttons is at 78 and player 1's at 105, both relative to the picture's
        // top: four direction buttons 8 pixels apart, with O and X 11 rows below.
        int top = player == 0 ? 78 : 105;
        for (int b = 0; b < 4; b++) draw_controls_button(page, b, player, 82 - hw + 8 * b, top - hh);
        draw_controls_button(page, VEMOX_BUTTON_O, player, 82 - hw, top + 11 - hh);
        draw_controls_button(page, VEMOX_BUTTON_X, player, 90 - hw, top + 11 - hh);
    }
    char text[40];
    std::snprintf(text, sizeof text, "%d joysticks detected", mebo_count_joysticks());
    draw_console_text(page, text, 69 - hw, 144 - hh, 13);
}
