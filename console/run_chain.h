#pragma once
// The run chain: the carts a player can go back to after one cart loaded
// another (breadcrumbs), the id a cart file name gives a cart, and the cart
// API that controls programs: load, run, stop, reset, reboot, shutdown,
// extcmd and the pause-menu items a cart adds.
struct lua_State;

constexpr int RUN_CHAIN_SIZE = 512;  // at most 511 entries are used

struct run_chain_entry {
    char file[256];
    char label[32];
    char parameter[1028];
    int pending;  // made by a load not yet confirmed (browser only)
};
// The chain is pstate.run_chain_item, its count pstate.run_chain_items.

// Adds an entry with the current parameter unless 511 are used already.
void add_run_chain_item(const char *file, const char *label, int pending);
// Empties the chain and lets the devkit notice show again.
void reset_run_chain();
int pop_run_chain();
// The top entry's label, file and parameter; null for an empty chain.
const char *get_run_chain_label();
const char *get_run_chain_filename();
const char *get_run_chain_param_str();
void run_chain_cancel_pending();
void run_chain_confirm_pending();
// Goes back one step: loads the top entry's cart and asks for a run with its
// parameter. A cart that no longer loads keeps its entry, requests nothing
// and says so. An entry without a file (the browser's) stops the cart.
void follow_current_breadcrumb();

// The cart id of a file name: the run of a-z, 0-9, '-', '_' right before the
// first ".vx" (games/jump-12.vx.png gives jump-12); empty without one. The
// result lives in one buffer that the next call replaces.
const char *get_lid_from_filename(const char *name);

// The loader behind load(): 0 when the named embedded cart was installed
// (and, from a running cart, a run of it requested), 1 when not.
int vx_load_0(const char *name, const char *breadcrumb);

int vx_load(lua_State *L);
int vx_run(lua_State *L);
int vx_stop(lua_State *L);
int vx_reset(lua_State *L);
int vx_reboot(lua_State *L);
int vx_shutdown(lua_State *L);
// extcmd's screenshots ('screen') and GIFs ('video') are carried out at most
// once in this many ms of the player's clock, each kind on its own, and
// never while the cart's last one of the kind is being written; the
// requests in between are dropped, the first of them logged.
constexpr int VEMOX_CART_SAVE_INTERVAL_MS = 1000;
enum { VEMOX_CART_SCREENSHOT, VEMOX_CART_GIF, VEMOX_CART_SAVE_KINDS };
int vx_extcmd(lua_State *L);
int vx_menuitem(lua_State *L);
int vx_get_menu_item_selected(lua_State *L);
