/*
 * Holds the browser's state and input: the open list, the search entry, the cart menu, the kiosk
 * exit menu and the console-shown flag that the drawing code reads. Each frame trovex_update first
 * checks whether a cart it launched has stopped and restores the browser if so. It then lets
 * trovex_controls act on the buttons, advances any download and eases the list's scroll. Typed
 * characters arrive separately through trovex_keypress, which hands them to the search entry while
 * entry_state is nonzero (1 just opened, 2 typing, 3 letter wheel). Choosing a cart loads it and
 * calls browser_cart_arrived, which requests the run and pushes a "back to list" entry onto the
 * run chain once per launch.
 */
#include "browser/trovex_ui.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "browser/bbs.h"
#include "browser/trovex.h"
#include "cart/label.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "console/button.h"
#include "console/commands.h"
#include "console/print.h"
#include "console/run.h"
#include "console/run_chain.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/pod.h"
#include "framework/sdl2.h"
#include "framework/text.h"
#include "framework/video.h"
#include "shell/app_state.h"
#include "shell/editor_state.h"
#include "shell/message_bar.h"

// Which menu is open, CART_MENU_NONE when none; only generate_cart_menu, cart_menu_pop and a few
// actions change it.
int cart_menu = CART_MENU_NONE;
// Filled by add_menu_item, in the order the menu shows them; cart_menu_items counts the used slots
// and cart_menu_index is the highlighted one.
cart_menu_entry cart_menu_item[CART_MENU_ITEMS];
int cart_menu_items = 0;
int cart_menu_index = 0;
// cart_menu_tt is set by trovex_draw whenever a menu is shown, and y0/y1 are the box's top and
// bottom that draw_cart_menu clips to; ACTION_EDIT zeroes cart_menu_tt when it leaves the browser.
int cart_menu_tt = 0, cart_menu_y0 = 0, cart_menu_y1 = 0;
// Kiosk-only menu opened by Escape; its item is 0 shutdown, 1 exit to console, 2 back, matching
// the labels draw_exit_menu shows.
int trovex_exit_menu = 0;
int trovex_exit_menu_item = 0;
// While set, the list is not drawn and the console page stays visible; a load failure, a cart's
// arrival and a cart stopping with an error set it, and Escape or O, X or pause clears it.
int trovex_console_shown = 0;

// The wheel's order: a space, then a to z, then 0 to 9, 37 characters in all, which WHEEL_LENGTH
// must match.
const char trovex_letter_wheel[] = " abcdefghijklmnopqrstuvwxyz0123456789";

namespace {

constexpr int WHEEL_LENGTH = 37;
// Most characters the search text takes by typing; insert_typed drops any beyond this.
constexpr int TYPED_MAX = 22;
// move_search_cursor appends a space for the wheel only while the cursor is at or below this
// position.
constexpr int WHEEL_CURSOR_MAX = 20;
constexpr int MESSAGE_MS = 1500;

// Keyboard scan codes, compared with mebo_get_key_state, unlike the character codes below, which
// are compared with the typed character.
enum {
    SC_F = 9,
    SC_HOME = 74,
    SC_PAGE_UP = 75,
    SC_DELETE = 76,
    SC_END = 77,
    SC_PAGE_DOWN = 78,
    SC_DOWN = 81,
    SC_UP = 82,
};
enum { KEY_BACKSPACE = 8, KEY_ENTER = 13, KEY_ESCAPE = 27, KEY_DELETE_CHAR = 127 };

// Codes stored in each menu entry and dispatched by process_cart_menu_action; draw_cart_menu tests
// 32 and 33 by number to show the current sound and fullscreen state instead of the stored label.
enum {
    ACTION_RUN = 1,
    ACTION_FAVOURITE = 3,
    ACTION_CART_MENU = 4,
    ACTION_OPTIONS = 5,
    ACTION_BACK = 6,
    ACTION_EDIT = 16,
    ACTION_REDOWNLOAD = 17,
    ACTION_OPEN_THREAD = 18,
    ACTION_BY_AUTHOR = 19,
    ACTION_SIMILAR = 20,
    ACTION_THREAD_SEARCH = 21,
    ACTION_SOUND = 32,
    ACTION_FULLSCREEN = 33,
    ACTION_SHUTDOWN = 34,
};

// name is used for the list's downloads and for its cached "bbs/<name>.zel.png" file; an empty
// query marks a list not filled from a fixed query.
struct list_setup {
    const char *name, *title, *query;
};
// Indexed by list number, so its order must match the TROVEX_LIST_ indexes.
const list_setup list_table[TROVEX_LIST_COUNT] = {
    {"local", "local", ""},
    {"fav", "favourites", "cat=7&orderby=favourites&uid=1"},
    {"new", "new", "cat=7&sub=2"},
    {"top", "featured", "cat=7&sub=2&orderby=rating"},
    {"wip", "work in progress", "cat=7&sub=3"},
    {"collab", "collaboration", "cat=7&sub=4"},
    {"jam", "jam", "cat=7&sub=8"},
    {"search", "search", ""},
};

// Set by restart_trovex_animation; trovex_animation_ms counts from it, and draw_search blinks the
// cursor every 300 ms of that count.
int animation_start_ms;
// A cart chosen here runs; the browser takes over again once it stops.
bool cart_launched;
// The run chain's length before the cart ran: above it lies the cart's way
// back to the list (an entry without a file), and whatever the cart added.
int run_chain_at_launch;
// Made once at 128 by 128 with depth 8, then kept; print_trovex_exit_message copies the console
// page into it each time.
cbitmap *exit_message_page;

struct trovex_list *open_list() { return &trovex_list[list_index]; }

// Overlay 0 hands the screen back to the console; the window title and runtime state follow that
// change.
void leave_browser() {
    pstate.overlay = 0;
    update_window_title();
    reset_runtime_state();
}

// Entries past CART_MENU_ITEMS are dropped without notice; the label is cut to the field's size.
void add_menu_item(int action, const char *label) {
    if (cart_menu_items >= CART_MENU_ITEMS) return;
    cart_menu_item[cart_menu_items].action = action;
    copy_field(cart_menu_item[cart_menu_items].label, label, sizeof cart_menu_item[0].label);
    cart_menu_items++;
}

// Builds root, current path, folder name and a slash, and only opens it if vemox_path_inside_root
// accepts it and gives the part below the root; otherwise the list stays as it was.
void open_folder(const trovex_item &item) {
    char path[MEBO_PATH_MAX * 3];
    std::snprintf(path, sizeof path, "%s%s%s/", pstate.root_path, pstate.current_path, item.title);
    char below[MEBO_PATH_MAX];
    if (!vemox_path_inside_root(path, below)) return;
    size_t n = std::strlen(below);
    // Keeps a trailing slash so later paths can append a name, e.g. "games" becomes "games/".
    if (n > 0 && below[n - 1] != '/' && n + 1 < sizeof below) std::strcat(below, "/");
    copy_field(pstate.current_path, below, sizeof pstate.current_path);
    struct trovex_list *list = open_list();
    clear_trovex_list(list);
    {
        // The braces end this object's life as soon as the directory has been read.
        vemox_root_files_inside inside;
        populate_trovex_list_from_directory(list, pstate.current_path);
    }
    // The new folder starts at first_item, or at count when the folder holds fewer rows, scrolled
    // to the top.
    list->selected = std::min(list->first_item, list->count);
    list->scroll_y = 0;
}

// Asks for the cart's info file under its lid without version; nothing happens if no target name
// results or that file is already the current download.
void start_update_check(const char *lid) {
    char stripped[TROVEX_TEXT_SIZE];
    copy_field(stripped, strip_lid_version(lid), sizeof stripped);
    char url[1024], target[MEBO_PATH_MAX];
    std::snprintf(url, sizeof url, "%s/bbs/cpost_lister3.php?nfo=1&version=%s%c&lid=%s", bbs_host(), BBS_VERSION_TEXT,
                  get_platform_char(), stripped);
    copy_field(target, get_bbs_cart_filename_nfo(stripped), sizeof target);
    if (!target[0] || !std::strcmp(target, app.bbs_download.target)) return;
    // A new download starts only when none is running, but the download is marked as background
    // either way.
    if (pstate.download_state == 0) download_file(url, target, APP_DOWNLOAD_UPDATE_CHECK);
    mark_download_background();
}

// A clear console page with the text cursor at its top.
void clear_console_page() {
    // Cursor to the top left and clip to the whole 128-pixel page; the bitmap itself is cleared
    // only when there is one.
    cbitmap *page = pstate.draw_page;
    vemox_draw_state &d = pstate.draw_state;
    d.cursor_x = d.cursor_y = 0;
    d.clip_x0 = d.clip_y0 = 0;
    d.clip_x1 = d.clip_y1 = 128;
    if (page) {
        mebo_reset_clip(page);
        mebo_clear_bitmap(page);
    }
}

// The cart's name and why it did not load, on the console as a load at the
// prompt says it, shown until a button is pressed; standard error and the
// log name its file.
void show_load_failure(const trovex_item &item, const char *file, const char *reason) {
    // A null reason prints as an empty line; the title is named when set, otherwise the entry's
    // path.
    if (!reason) reason = "";
    clear_console_page();
    char line[TROVEX_TEXT_SIZE + 32];
    std::snprintf(line, sizeof line, "could not load %s", item.title[0] ? item.title : item.path);
    vemo_print_col(line, 6);
    vemo_print_col(reason, 6);
    // With no file name, the entry's title names the failure instead.
    tell_load_failure(file[0] ? file : item.title, reason);
    // Keeps the message on screen until Escape or a button clears it.
    trovex_console_shown = 1;
}

void choose_cart(const trovex_item &item) {
    // The running copy holds no label pointer, so the list's label is not shared with it.
    running_item = item;
    running_item.label = nullptr;
    if (item.lid[0]) {
        // A nonzero result means the cached file of a web cart did not load, so it is downloaded
        // instead, with its title kept for the loading display.
        if (load_working_cart(get_bbs_cart_filename(item.lid)) != 0) {
            copy_field(app.pending_title, item.title, sizeof app.pending_title);
            download_bbs_cart(item.lid);
            return;
        }
        browser_cart_arrived();
        // The update check runs only after a cart that loaded from its cached file.
        if (app.check_for_cart_updates) start_update_check(item.lid);
        return;
    }
    char path[MEBO_PATH_MAX * 2], below[MEBO_PATH_MAX];
    std::snprintf(path, sizeof path, "%s%s", pstate.root_path, item.path);
    // A local cart fails in three ways, each reported: no path, a path outside the root, or a load
    // error whose text wcart gives.
    if (!item.path[0])
        show_load_failure(item, "", "no file");
    else if (!vemox_path_inside_root(path, below))
        show_load_failure(item, path, "not inside the root folder");
    else if (load_working_cart(path) != 0)
        show_load_failure(item, path, wcart.load_failure);
    else
        browser_cart_arrived();
}

void submit_search(struct trovex_list *list) {
    // The typed text is escaped for the query and the list is downloaded under its own name; the
    // text also becomes the list's title.
    char escaped[200];
    bbs_escape_query(list->search_text, escaped, sizeof escaped);
    std::snprintf(list->query, sizeof list->query, "cat=7&search=%s&max=32", escaped);
    download_list(list->name, list->query, 0);
    copy_field(list->title, list->search_text, sizeof list->title);
    list->entry_state = 0;
    // Blocks the buttons so the press that confirmed the search does not also act on the new list.
    block_buttons();
}

void clamp_selection(struct trovex_list *list) {
    // Keeps selected in 0..count-1, and 0 for an empty list; e.g. count 5 turns 9 into 4 and -3
    // into 0.
    list->selected = std::clamp(list->selected, 0, std::max(list->count, 1) - 1);
}

// Inserts at the cursor, moving the rest and the terminator up one; e.g. "ab" with the cursor at 1
// and 'x' gives "axb", cursor 2.
void insert_typed(struct trovex_list *list, int ch) {
    char *text = list->search_text;
    int n = (int)std::strlen(text);
    // At TYPED_MAX the character is dropped.
    if (n >= TYPED_MAX) return;
    int at = std::clamp(list->search_cursor, 0, n);
    std::memmove(text + at + 1, text + at, (size_t)(n - at + 1));
    text[at] = (char)ch;
    list->search_cursor = at + 1;
}

void search_keypress(struct trovex_list *list, int ch) {
    // A just-opened entry decides its mode from the first key: a new Up or Down arrow picks the
    // wheel, a printable character or Enter picks typing; codes up to 15 and 127 are not text.
    if (list->entry_state == 1) {
        if (mebo_get_key_state(SC_UP) == MEBO_KEY_NEW || mebo_get_key_state(SC_DOWN) == MEBO_KEY_NEW)
            list->entry_state = 3;
        else if ((ch > 15 && ch != KEY_DELETE_CHAR) || ch == KEY_ENTER)
            list->entry_state = 2;
    }
    // Escape leaves the entry in any mode; the typed text stays.
    if (ch == KEY_ESCAPE) {
        list->entry_state = 0;
        return;
    }
    if (list->entry_state == 2) {
        char *text = list->search_text;
        bool input = ch > 15 && ch != KEY_DELETE_CHAR;
        if (input && (int)std::strlen(text) < TYPED_MAX) {
            insert_typed(list, ch);
        } else if (!input && (ch == KEY_BACKSPACE || ch == KEY_DELETE_CHAR)) {
            // Backspace removes the character before the cursor and does nothing at 0; e.g. "abc"
            // with the cursor at 2 becomes "ac", cursor 1.
            if (list->search_cursor > 0) {
                std::memmove(text + list->search_cursor - 1, text + list->search_cursor,
                             std::strlen(text + list->search_cursor) + 1);
                list->search_cursor--;
            }
        } else if (mebo_get_key_state(SC_DELETE) == MEBO_KEY_NEW) {
            // Delete removes the character at the cursor, and does nothing at the end of the text.
            if (text[list->search_cursor])
                std::memmove(text + list->search_cursor, text + list->search_cursor + 1,
                             std::strlen(text + list->search_cursor));
        } else if (ch == KEY_ENTER) {
            submit_search(list);
        }
    } else if (list->entry_state == 3) {
        // In wheel mode the keyboard keys count as buttons here, as in trovex_controls.
        if (player_key(VEMOX_BUTTON_UP, 0)) spin_letter_wheel(-1);
        if (player_key(VEMOX_BUTTON_DOWN, 0)) spin_letter_wheel(1);
        if (player_key(VEMOX_BUTTON_O, 0) || player_key(VEMOX_BUTTON_X, 0)) submit_search(list);
        if (player_key(VEMOX_BUTTON_PAUSE, 0)) {
            // The pause press is blocked so it is not taken a second time by the button handling.
            pstate.buttons.blocked[0][VEMOX_BUTTON_PAUSE] = 1;
            list->entry_state = 0;
            show_message("cancelled", 1000);
        }
    }
}

// Page Up, Page Down, Home and End move the selection; held is what
// counts while typing, a new press from the buttons' step.
void paging_keys(int wanted_state) {
    // With MEBO_KEY_NEW a key counts only on the frame it goes down; any other wanted state
    // accepts a held key; keys for which is_key_bound is true are ignored.
    struct trovex_list *list = open_list();
    auto down = [&](int sc) {
        int s = mebo_get_key_state(sc);
        return (wanted_state == MEBO_KEY_NEW ? s == MEBO_KEY_NEW : s != 0) && !is_key_bound(sc);
    };
    int before = list->selected;
    // A page is 6 rows; e.g. count 10 and selected 7 gives 13, clamped to 9.
    if (down(SC_PAGE_UP)) list->selected -= 6;
    if (down(SC_PAGE_DOWN)) list->selected += 6;
    if (down(SC_HOME)) list->selected = 0;
    if (down(SC_END)) list->selected = list->count - 1;
    // Clamped only when a key moved it, so End on an empty list gives -1 and then 0.
    if (list->selected != before) clamp_selection(list);
}

void choose_exit_menu_item() {
    // 0 quits, 1 leaves for the console, anything else just closes the menu.
    if (trovex_exit_menu_item == 0) {
        mebo_quit = 1;
    } else if (trovex_exit_menu_item == 1) {
        // The exit message is printed before the browser gives the screen back, so the console
        // opens on it.
        print_trovex_exit_message();
        leave_browser();
        mebo_drop_typed_keys();
        block_buttons();  // the press that chose this must not end the player at the prompt
        trovex_exit_menu = 0;
    } else {
        trovex_exit_menu = 0;
    }
}

// Switches to the search list and searches for format filled with value, e.g. "by:%s" with an
// author gives "by:" and that name.
void search_by(const char *format, const char *value) {
    struct trovex_list *search = &trovex_list[TROVEX_LIST_SEARCH];
    list_index = TROVEX_LIST_SEARCH;
    char text[TROVEX_TEXT_SIZE + 16];
    std::snprintf(text, sizeof text, format, value);
    copy_field(search->search_text, text, sizeof search->search_text);
    // The list is settled before the search is sent.
    settle_list(search);
    submit_search(search);
}

// The browser coming back after a cart it ran has stopped.
void cart_returned() {
    // Cleared first so trovex_update does not come back here on the next frame.
    cart_launched = false;
    while (pstate.run_chain_items > run_chain_at_launch) pop_run_chain();
    // The console's report of the error stays, as the player's stopped
    // screen shows it.
    trovex_console_shown = pstate.stopped_by_error ? 1 : 0;
    // Buttons and typed keys are dropped so the press that stopped the cart does not also choose
    // an entry.
    block_buttons();
    mebo_drop_typed_keys();
    trovex_enter();
}

}  // namespace

// ---- set-up and entry ----

void trovex_init() {
    // No cart of the browser's runs yet.
    std::memset(&running_item, 0, sizeof running_item);
    // These two are reset on every call, but the lists are only built while trovex_lists is 0.
    cart_launched = false;
    mebo_debug("trovex_init\n");
    if (trovex_lists != 0) return;
    // Each list's items and buffer are released before the struct is reset to zeros.
    for (struct trovex_list &list : trovex_list) {
        clear_trovex_list(&list);
        mebo_destroy_buffer(list.buffer);
        list = {};
    }
    trovex_lists = TROVEX_LIST_COUNT;
    for (int i = 0; i < TROVEX_LIST_COUNT; i++) {
        struct trovex_list *list = &trovex_list[i];
        // The buffer holds items of trovex_item size, and items points at its data, or is null
        // when no buffer was made.
        list->buffer = mebo_create_buffer((int)sizeof(trovex_item));
        list->items = list->buffer ? (trovex_item *)list->buffer->data : nullptr;
        list->first_item = 0;
        list->name = list_table[i].name;
        copy_field(list->title, list_table[i].title, sizeof list->title);
        // In kiosk mode every list shows the same icon; otherwise each tab has its own, counted
        // from TROVEX_ICON_FIRST_TAB.
        list->icon = app.kiosk_browser ? TROVEX_ICON_HEAD_ROW : TROVEX_ICON_FIRST_TAB + i;
        // Favourites come from their own file; the local list is read from disk on entry, and
        // every list from index 2 starts from its cached file.
        if (i == TROVEX_LIST_FAVOURITES) {
            favourites_read = 0;
            read_favourites_once();
        } else if (i >= 2) {
            char name[MEBO_PATH_MAX], path[MEBO_PATH_MAX];
            std::snprintf(name, sizeof name, "bbs/%s.zel.png", list->name);
            populate_trovex_list_from_png_file(list, mebo_prefix_with_appdata_path(name, path), 0);
        }
        copy_field(list->query, list_table[i].query, sizeof list->query);
    }
}

void trovex_enter() {
    // The local list is re-read on every entry, so files changed while away show up.
    pstate.stop_state = 0;
    struct trovex_list *local = &trovex_list[TROVEX_LIST_LOCAL];
    clear_trovex_list(local);
    {
        vemox_root_files_inside inside;
        populate_trovex_list_from_directory(local, pstate.current_path);
    }
    struct trovex_list *list = open_list();
    // Clamps the selection, which may point past a list that shrank.
    list->selected = std::clamp(list->selected, 0, std::max(list->count - 1, 0));
    if (list_index != TROVEX_LIST_FAVOURITES && list->count > 0) update_list_favourites(list);
    trovex_exit_menu = 0;
    // Lets draw_selected try again for labels that failed to load before.
    trovex_retry_labels();
}

void restart_trovex_animation() { animation_start_ms = mebo_get_time(); }

int trovex_animation_ms() { return mebo_get_time() - animation_start_ms; }

// Acts only while the browser is the overlay shown (overlay 2).
void browser_cart_arrived() {
    if (pstate.overlay != 2) return;
    // The cart starts on a clear screen: a report of an error it stops with
    // before it draws is not written over the list.
    clear_console_page();
    pstate.request = VEMOX_REQUEST_RUN_CART;
    // The chain length and the back entry are recorded once per launch; a later arrival while
    // cart_launched is set adds no second entry.
    if (!cart_launched) {
        run_chain_at_launch = pstate.run_chain_items;
        add_run_chain_item("", "back to list", 0);
    }
    cart_launched = true;
    // While set, trovex_draw leaves the cleared console page alone and draws only the bottom bar.
    trovex_console_shown = 1;
}

void trovex_update() {
    if (cart_launched) {
        // Nothing happens while the cart runs or a request is pending; the first frame with
        // neither brings the browser back.
        if (pstate.mode == VEMOX_MODE_RUNNING || pstate.request != VEMOX_REQUEST_NONE) return;
        cart_returned();
    }
    trovex_controls();
    update_trovex_download();
    update_list_y(open_list());
}

// ---- typed keys ----

int trovex_entering_text() { return open_list()->entry_state; }

// Leaves the entry and empties the typed text.
void trovex_cancel_text_entry() {
    open_list()->entry_state = 0;
    open_list()->search_text[0] = 0;
}

void trovex_keypress(int ch) {
    // While the console page shows, only Escape is taken, to close it.
    if (trovex_console_shown) {
        if (ch == KEY_ESCAPE) trovex_console_shown = 0;
        return;
    }
    struct trovex_list *list = open_list();
    if (list->entry_state != 0) {
        search_keypress(list, ch);
        return;
    }
    // Escape cancels a running download first; otherwise outside kiosk it closes the cart menu one
    // level or leaves the browser, and in kiosk it toggles the exit menu from its first item.
    if (ch == KEY_ESCAPE) {
        if (pstate.download_state > 0) {
            cancel_download("download cancelled");
        } else if (!app.kiosk) {
            if (cart_menu == CART_MENU_NONE) leave_browser();
            else cart_menu_pop();
        } else {
            trovex_exit_menu = !trovex_exit_menu;
            trovex_exit_menu_item = 0;
        }
        // An Escape that closed the exit menu still falls through to the paging keys.
        if (trovex_exit_menu) return;
    } else {
        if (trovex_exit_menu) return;
        bool in_favourites = list_index == TROVEX_LIST_FAVOURITES;
        // 'f' toggles the favourite in any list but favourites; there, Backspace or Delete removes
        // it.
        if (ch == 'f' && !in_favourites && !is_key_bound(SC_F)) trovex_toggle_favourite();
        if (in_favourites && (ch == KEY_BACKSPACE || ch == KEY_DELETE_CHAR ||
                              (mebo_get_key_state(SC_DELETE) == MEBO_KEY_NEW && !is_key_bound(SC_DELETE))))
            trovex_toggle_favourite();
    }
    // Paging takes held keys here, as typed keys repeat.
    paging_keys(MEBO_KEY_DOWN);
}

// ---- buttons ----

void trovex_controls() {
    // Layers are handled in order: console page, exit menu, download, search entry, list, cart
    // menu; each returns, so one layer takes a frame's buttons.
    if (trovex_console_shown) {
        if (button_pressed(VEMOX_BUTTON_O, 0) || button_pressed(VEMOX_BUTTON_X, 0) ||
            button_pressed(VEMOX_BUTTON_PAUSE, 0))
            trovex_console_shown = 0;
        return;
    }
    if (trovex_exit_menu) {
        // Adding 2 modulo 3 steps back one, so Up on item 0 goes to 2.
        if (button_pressed(VEMOX_BUTTON_UP, 0)) trovex_exit_menu_item = (trovex_exit_menu_item + 2) % 3;
        if (button_pressed(VEMOX_BUTTON_DOWN, 0)) trovex_exit_menu_item = (trovex_exit_menu_item + 1) % 3;
        if (button_pressed(VEMOX_BUTTON_O, 0) || button_pressed(VEMOX_BUTTON_X, 0) ||
            button_pressed(VEMOX_BUTTON_PAUSE, 0))
            choose_exit_menu_item();
        return;
    }
    if (pstate.download_state > 0) {
        // During a download only pause counts, and it cancels.
        if (button_pressed(VEMOX_BUTTON_PAUSE, 0)) cancel_download("download cancelled");
        return;
    }
    struct trovex_list *list = open_list();
    if (list->entry_state != 0) {
        // Keyboard letters are buttons too, so while typing only presses a
        // game pad confirms count; the wheel takes any press.
        auto pressed = [&](int b) {
            return list->entry_state == 1 || list->entry_state == 3 ? button_pressed(b, 0) : button_pressed_nok(b, 0);
        };
        // The Up or Down that switches a new entry to the wheel also spins it below in the same
        // frame.
        if (list->entry_state == 1 && (pressed(VEMOX_BUTTON_UP) || pressed(VEMOX_BUTTON_DOWN))) list->entry_state = 3;
        if (pressed(VEMOX_BUTTON_PAUSE)) {
            list->entry_state = 0;
            show_message("cancelled", 1000);
            return;
        }
        if (pressed(VEMOX_BUTTON_O) || pressed(VEMOX_BUTTON_X)) {
            submit_search(list);
            return;
        }
        if (pressed(VEMOX_BUTTON_UP)) spin_letter_wheel(-1);
        if (pressed(VEMOX_BUTTON_DOWN)) spin_letter_wheel(1);
        // Left stops at 0; Right goes through move_search_cursor, which may grow the text by a
        // space.
        if (pressed(VEMOX_BUTTON_LEFT)) list->search_cursor = std::max(list->search_cursor - 1, 0);
        if (pressed(VEMOX_BUTTON_RIGHT)) move_search_cursor(1);
        return;
    }
    if (cart_menu == CART_MENU_NONE) {
        bool moved = false;
        if (button_pressed(VEMOX_BUTTON_UP, 0)) list->selected--, moved = true;
        if (button_pressed(VEMOX_BUTTON_DOWN, 0)) list->selected++, moved = true;
        if (app.kiosk_browser) {
            // The kiosk browser stays on the favourites list; left and right do nothing.
            list_index = TROVEX_LIST_FAVOURITES;
        } else {
            int step = button_pressed(VEMOX_BUTTON_LEFT, 0) ? -1 : button_pressed(VEMOX_BUTTON_RIGHT, 0) ? 1 : 0;
            if (step && trovex_lists > 0) {
                // Wraps around the tabs; e.g. with 8 lists, left from 0 gives 7.
                list_index = (list_index + step + trovex_lists) % trovex_lists;
                moved = true;
                if (list_index != TROVEX_LIST_FAVOURITES && open_list()->count > 0)
                    update_list_favourites(open_list());
            }
        }
        // Taken again because list_index may have changed above.
        list = open_list();
        if (moved) clamp_selection(list);
        paging_keys(MEBO_KEY_NEW);
        const trovex_item *selected = get_trovex_item(list, list->selected);
        // Pause on a cart opens its menu, except in the kiosk browser, where pause acts on the
        // entry like O and X.
        if (button_pressed(VEMOX_BUTTON_PAUSE, 0) && selected->type == TROVEX_CART && !app.kiosk_browser)
            generate_cart_menu(CART_MENU_MAIN);
        else if (button_pressed(VEMOX_BUTTON_O, 0) || button_pressed(VEMOX_BUTTON_X, 0) ||
                 button_pressed(VEMOX_BUTTON_PAUSE, 0))
            action_current_trovex_item();
        return;
    }
    // Left or right closes a level, and so does moving past either end of the menu.
    bool back = button_pressed(VEMOX_BUTTON_LEFT, 0) || button_pressed(VEMOX_BUTTON_RIGHT, 0);
    if (button_pressed(VEMOX_BUTTON_UP, 0)) cart_menu_index--;
    if (button_pressed(VEMOX_BUTTON_DOWN, 0)) cart_menu_index++;
    if (back || cart_menu_index < 0 || cart_menu_index >= cart_menu_items) cart_menu_pop();
    // Keeps the index in 0..items-1 and 0 when there are none; e.g. -1 with 5 items gives 4.
    cart_menu_index = cart_menu_items > 0 ? (cart_menu_index % cart_menu_items + cart_menu_items) % cart_menu_items : 0;
    // Runs an action only if a menu with entries is still open after any pop above.
    if (cart_menu != CART_MENU_NONE && cart_menu_items > 0 &&
        (button_pressed(VEMOX_BUTTON_O, 0) || button_pressed(VEMOX_BUTTON_X, 0) ||
         button_pressed(VEMOX_BUTTON_PAUSE, 0)))
        process_cart_menu_action(cart_menu_item[cart_menu_index].action);
}

// ---- choosing an entry ----

void action_current_trovex_item() {
    struct trovex_list *list = open_list();
    if (list->selected < 0 || list->selected >= list->count) return;
    // Works on a copy of the entry, so the actions below do not rely on the list's storage, which
    // open_folder rebuilds.
    const trovex_item item = list->items[list->selected];
    switch (item.type) {
        case TROVEX_FOLDER: open_folder(item); break;
        case TROVEX_CART: choose_cart(item); break;
        case TROVEX_UPDATE_ROW: download_list(list->name, list->query, 0); break;
        // Asks for entries from count minus 2 on; e.g. a list of 34 rows asks from 32.
        case TROVEX_LOAD_MORE: download_list(list->name, list->query, list->count - 2); break;
        case TROVEX_SEARCH_ROW:
            // Opens an empty entry in its undecided mode; the typed keys are dropped so the key
            // that chose this row is not typed into it.
            list->search_text[0] = 0;
            list->entry_state = 1;
            list->search_cursor = 0;
            mebo_drop_typed_keys();
            break;
        default: break;
    }
}

void initiate_search() { submit_search(open_list()); }

// ---- the cart menu ----

void generate_cart_menu(int menu) {
    // Each menu starts afresh with its first entry highlighted.
    cart_menu = menu;
    cart_menu_items = 0;
    cart_menu_index = 0;
    if (menu == CART_MENU_MAIN) {
        add_menu_item(ACTION_RUN, "run cart");
        add_menu_item(ACTION_OPTIONS, "options");
        add_menu_item(ACTION_FAVOURITE,
                      list_index == TROVEX_LIST_FAVOURITES ? "remove from favourites" : "favourite");
        struct trovex_list *list = open_list();
        const trovex_item *selected = get_trovex_item(list, list->selected);
        // The author, similar, thread search and thread link entries appear only for a cart with a
        // lid.
        if (selected->type == TROVEX_CART && selected->lid[0]) {
            char label[64];
            // The author is cut to 50 characters so the whole label fits in 64.
            std::snprintf(label, sizeof label, "carts by @%.50s", selected->author);
            add_menu_item(ACTION_BY_AUTHOR, label);
            add_menu_item(ACTION_SIMILAR, "similar carts");
            add_menu_item(ACTION_THREAD_SEARCH, "search bbs thread");
            add_menu_item(ACTION_OPEN_THREAD, "open thread in browser");
        }
        add_menu_item(ACTION_BACK, "[back]");
    } else if (menu == CART_MENU_CART) {
        add_menu_item(ACTION_EDIT, "edit cart");
        add_menu_item(ACTION_REDOWNLOAD, "re-download");
        add_menu_item(ACTION_OPEN_THREAD, "open in browser");
        add_menu_item(ACTION_BACK, "back");
    } else if (menu == CART_MENU_OPTIONS) {
        add_menu_item(ACTION_SOUND, "volume");
        add_menu_item(ACTION_FULLSCREEN, "fullscreen");
        add_menu_item(ACTION_SHUTDOWN, "shutdown vemo-x");
        add_menu_item(ACTION_BACK, "back");
    }
}

void cart_menu_pop() {
    // The main menu closes; a submenu goes back to main, which starts again at its first entry.
    if (cart_menu == CART_MENU_MAIN) {
        cart_menu = CART_MENU_NONE;
        cart_menu_items = 0;
        cart_menu_index = 0;
    } else if (cart_menu == CART_MENU_CART || cart_menu == CART_MENU_OPTIONS) {
        generate_cart_menu(CART_MENU_MAIN);
    } else if (cart_menu != CART_MENU_NONE) {
        cart_menu_items = 0;
    }
}

void process_cart_menu_action(int action) {
    struct trovex_list *list = open_list();
    const trovex_item *selected = get_trovex_item(list, list->selected);
    switch (action) {
        case ACTION_RUN: action_current_trovex_item(); break;
        case ACTION_FAVOURITE:
            trovex_toggle_favourite();
            // In the favourites list this action closes the menu.
            if (list_index == TROVEX_LIST_FAVOURITES) cart_menu = CART_MENU_NONE;
            break;
        case ACTION_CART_MENU: generate_cart_menu(CART_MENU_CART); break;
        case ACTION_OPTIONS: generate_cart_menu(CART_MENU_OPTIONS); break;
        case ACTION_BACK: cart_menu_pop(); break;
        case ACTION_EDIT:
            // Leaving for the editor also closes the menu and marks it as not shown.
            leave_browser();
            pstate.view = 1;
            cart_menu = CART_MENU_NONE;
            cart_menu_tt = 0;
            break;
        case ACTION_OPEN_THREAD:
            // The thread opens only for a lid that lid_is_valid accepts; the menu closes either
            // way.
            if (lid_is_valid(selected->lid)) {
                char url[1024];
                std::snprintf(url, sizeof url, "%s/bbs/?pid=%s", bbs_host(), selected->lid);
                mebo_launch_html(url);
            }
            cart_menu = CART_MENU_NONE;
            break;
        case ACTION_BY_AUTHOR:
        case ACTION_SIMILAR:
        case ACTION_THREAD_SEARCH: {
            // The entry is copied before search_by switches to the search list.
            trovex_item entry = *selected;
            if (action == ACTION_BY_AUTHOR) search_by("by:%s", entry.author);
            else search_by(action == ACTION_SIMILAR ? "similar:%s" : "thread:%s", strip_lid_version(entry.lid));
            // Called from the main menu, this closes it.
            cart_menu_pop();
            break;
        }
        case ACTION_SOUND:
            // Toggles between silence and the app's volume, or 256 when that is 0.
            cconfig.sound_volume = cconfig.sound_volume != 0 ? 0 : (app.volume ? app.volume : 256);
            break;
        case ACTION_FULLSCREEN: mebo_toggle_fullscreen(); break;
        case ACTION_SHUTDOWN: mebo_quit = 1; break;
        default: break;
    }
}

// ---- the search entry ----

void move_search_cursor(int step) {
    struct trovex_list *list = open_list();
    char *text = list->search_text;
    int n = (int)std::strlen(text);
    // Right at the end of the text appends a space, while the cursor is at most WHEEL_CURSOR_MAX,
    // so the wheel has a character to turn; e.g. "ab" with the cursor at 2 becomes "ab " with the
    // cursor at 3.
    if (list->search_cursor <= WHEEL_CURSOR_MAX && step == 1 && list->search_cursor == n) {
        text[n] = ' ';
        text[++n] = 0;
    }
    list->search_cursor = std::clamp(list->search_cursor + step, 0, n);
}

void spin_letter_wheel(int step) {
    struct trovex_list *list = open_list();
    char *text = list->search_text;
    // at stays at most two below the buffer's size so at+1 is still inside it.
    int at = std::clamp(list->search_cursor, 0, (int)sizeof list->search_text - 2);
    // At the end of the text a new character starts the wheel: 'a' for Up (step -1), '9' for Down.
    if (text[at] == 0) {
        text[at + 1] = 0;
        text[at] = step <= 0 ? 'a' : '9';
        return;
    }
    // A character not on the wheel counts as position -1.
    const char *found = std::strrchr(trovex_letter_wheel, text[at]);
    int w = found ? (int)(found - trovex_letter_wheel) : -1;
    // Subtracting the step turns Up forward; e.g. 'a' (1) goes to 'b' (2) on Up, and ' ' (0) goes
    // to '9' (36) on Down.
    text[at] = trovex_letter_wheel[((w - step) % WHEEL_LENGTH + WHEEL_LENGTH) % WHEEL_LENGTH];
}

// ---- scrolling ----

void update_list_y(struct trovex_list *list) {
    // The top row keeps the selection two rows down without scrolling past the last page, and
    // never below min(selected, first_item); e.g. count 20, selected 10 and first_item 0 give
    // max(min(8, 14), 0) = 8.
    int top = std::max(std::min(list->selected - 2, list->count - TROVEX_VISIBLE_ROWS),
                       std::min(list->selected, list->first_item));
    // 16.16 fixed point plus half a pixel, so the >>16 in draw_rows lands on the whole row.
    int64_t target = (int64_t)top * TROVEX_ROW_HEIGHT * 65536 + 32768;
    // Moves an eighth of the gap each frame, but at least 4096 (a sixteenth of a pixel), without
    // going past the target.
    int64_t y = (7 * list->scroll_y + target) / 8;
    if (y < target) y = std::min(y + 4096, target);
    else if (y > target) y = std::max(y - 4096, target);
    list->scroll_y = y;
}

// ---- leaving for the console ----

void print_trovex_exit_message() {
    cbitmap *page = pstate.draw_page;
    vemox_draw_state &d = pstate.draw_state;
    // Clears the console page and prints the banner and hints in pens 7 and 13.
    clear_console_page();
    d.pen = 7;
    vemo_print_col("::::::  vemo-x console  ::::::", 7);
    vemo_print("");
    d.pen = 13;
    vemo_print_col("type trovex to return to trovex", 13);
    vemo_print_col("type help for help", 13);
    vemo_print("");
    if (!page) return;
    // The printed page is copied onto the screen page and into exit_message_page, whichever of
    // them exists.
    if (pstate.screen_page) mebo_blit(page, pstate.screen_page, 0, 0, 0, 0, 128, 128);
    if (!exit_message_page) exit_message_page = mebo_create_bitmap(128, 128, 8);
    if (exit_message_page) mebo_blit(page, exit_message_page, 0, 0, 0, 0, 128, 128);
}
