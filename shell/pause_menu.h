#pragma once
// The pause menu over a running cart: continue, the cart's items, options
// (sound, fullscreen, controls), reset, the way back along the run chain,
// quit and, with -run, shutdown.
struct cbitmap;

constexpr int PAUSE_LABEL_CHARS = 16;

// Pages of app.pause_menu.page.
enum { PAUSE_CLOSED = 0, PAUSE_MAIN = 1, PAUSE_KEYCONFIG = 2, PAUSE_CONTROLS = 3, PAUSE_OPTIONS = 4 };

// Item types.
enum {
    PAUSE_CONTINUE = 0,
    PAUSE_RESET = 1,
    PAUSE_FAVOURITE = 2,
    PAUSE_STOP = 3,
    PAUSE_EDIT = 4,
    PAUSE_BREADCRUMB = 5,
    PAUSE_QUIT = 6,
    PAUSE_UPDATE = 7,
    PAUSE_OPTIONS_PAGE = 8,
    PAUSE_SOUND = 9,
    PAUSE_FULLSCREEN = 10,
    PAUSE_BACK = 11,
    PAUSE_KEYS = 12,
    PAUSE_CONTROLS_PAGE = 13,
    PAUSE_CART_ITEM = 0x100,
};


void build_paused_menu();
// Once per cart tick: the update prompt, and opening on a pause press.
void update_paused_menu_step();
// Once per menu tick: moving and choosing.
void process_paused_keypresses();
void draw_paused_menu(cbitmap *page);
void draw_paused_controls_menu(cbitmap *page);
void draw_controls_button(cbitmap *page, int button, int player, int x, int y);
// Adds an item; its label is cut to 16 characters and to what fits inside
// the menu's box in the console font.
void add_paused_menu_item(const char *label, int type);
void set_paused_menu_state(int page);
// Opens the main page with the first item selected.
void open_paused_menu();
