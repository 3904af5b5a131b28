#pragma once
// The cart browser as the console's overlay 2: set-up and entry, buttons
// and typed keys, choosing an entry, the cart menu, the search entry with
// its letter wheel, list scrolling, the kiosk mode's exit menu, and its
// drawing on display page 0.

// Cart menus.
enum { CART_MENU_NONE = 0, CART_MENU_MAIN = 1, CART_MENU_CART = 4, CART_MENU_OPTIONS = 5 };
constexpr int CART_MENU_ITEMS = 8;

// The list shows this many whole rows of this height; scrolling brings the
// selected one among them.
constexpr int TROVEX_ROW_HEIGHT = 7;
constexpr int TROVEX_VISIBLE_ROWS = 6;

struct cart_menu_entry {
    int action;
    char label[64];
};

extern int cart_menu;
extern cart_menu_entry cart_menu_item[CART_MENU_ITEMS];
extern int cart_menu_items;
extern int cart_menu_index;
extern int cart_menu_tt, cart_menu_y0, cart_menu_y1;
extern int trovex_exit_menu;
extern int trovex_exit_menu_item;
// 1 while the console's page shows in place of the list: while a chosen cart
// runs, and after it until a button is pressed when it stopped with an error
// (its report) or did not load (its name and why).
extern int trovex_console_shown;

// The letter wheel, space first.
extern const char trovex_letter_wheel[];

void trovex_init();
void trovex_enter();
void trovex_update();
void trovex_draw();
// Entries whose label could not be found are tried again (a cart arrived).
void trovex_retry_labels();
int trovex_entering_text();
void trovex_cancel_text_entry();
void trovex_keypress(int ch);
void trovex_controls();
void action_current_trovex_item();
void generate_cart_menu(int menu);
void cart_menu_pop();
void draw_cart_menu();
void process_cart_menu_action(int action);
void initiate_search();
void move_search_cursor(int step);
void spin_letter_wheel(int step);
void update_list_y(struct trovex_list *list);
void print_trovex_exit_message();
// The clock of the browser's animations starts again (a program stopped).
void restart_trovex_animation();
// Milliseconds since the animations' clock started (the text cursor blinks by it).
int trovex_animation_ms();

// A cart the browser chose has become the working cart: it runs, and the
// browser comes back when it stops.
void browser_cart_arrived();
