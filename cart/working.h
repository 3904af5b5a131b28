#pragma once
// The working cart: the cart the console loads, runs and saves. Recognising
// a cart file in any of its forms, importing plain .lua text, installing a
// loaded cart (legacy fix-ups, shared memory, hashes, code tabs, the
// sandboxed cstore patch) and the loader that tries several file names.
struct vemox_cart;

constexpr int PITEM_NAME_SIZE = 256;
constexpr int PITEM_MAX = 4;

struct pitem_entry {
    char name[PITEM_NAME_SIZE];
    vemox_cart *cart;
};

// Entry 0's cart is the working cart; the shell's start-up sets pitems to 1.
extern pitem_entry pitem[PITEM_MAX];
extern int pitems;

// The working cart, or null before one is installed.
vemox_cart *working_cart();

// Tries the path as a PNG cart, a text cart, a 32 KiB image (only with a
// compression header; version 0) and, for a name containing ".lua", as a
// .lua import; the first that reads wins. Null when none does. The cart is
// the caller's.
vemox_cart *load_vemox_cart_any_format(const char *path);

// Loads the path, or else its name variants (".vx" put in, then ".png"
// appended to that, then ".png" appended to the path), and installs the cart
// under the name that worked: 0. 1 when none loads, or at once when a read
// met a future version (wcart.cart_load_error 1, wcart.png_load_error 3);
// wcart.load_failure then says why. An empty name or one of VEMOX_PATH_SIZE
// characters or more is refused, never cut.
int load_working_cart(const char *path);

// Why the file holds no cart, read right after a failed read of it (the
// readers leave their outcomes in wcart): the one list of reasons that the
// console and the tools give, such as "empty file" or "not a readable png
// file".
const char *cart_load_reason(const char *path);
// Says that the named file did not load, and why, where the user looks
// besides the screen: on standard error and in the log.
void tell_load_failure(const char *name, const char *reason);
// The same in the log only, as two error lines (kept however full it is).
void log_load_failure(const char *name, const char *reason);

// Installs the cart as the working cart under the name (null: its sandboxed
// cstore file name): destroys the old working cart, runs the legacy fix-ups
// once, settles shared memory, takes the hashes, passes the code through
// the code tabs and lays the sandboxed cstore patch over the cart. A null
// cart does nothing.
void prepare_loaded_cart(vemox_cart *cart, const char *name);
// Lays a sandboxed cstore file over the cart: every byte its change mask
// marks. 1, or 0 when there is no such file (the cart unchanged).
int lay_cstore_patch(vemox_cart *cart, const char *patch_name);

// The most bytes of a .lua file imported, and the most characters of its
// code (a line break is added after them).
constexpr int LUA_IMPORT_MAX = 0x1FFFF;
constexpr int LUA_IMPORT_CODE_MAX = 65534;

// A plain text file as the code of a new cart: byte-order marks for UTF-8,
// UTF-16 and UTF-32 are read; units above one byte are written "_x" and
// their hexadecimal bytes; carriage returns are dropped; glyph escapes turn
// into console bytes. Null when the file cannot be opened, and for a file
// that does not fit: longer than LUA_IMPORT_MAX bytes, or code that would
// lose more than line breaks to the cut at LUA_IMPORT_CODE_MAX characters
// (wcart.cart_load_error says which; a code of cart/text.h). Never a cart of
// part of the file.
vemox_cart *load_vemox_cart_lua(const char *path);

// Brings a cart of an older version up to date, by its version; marks it
// with legacy_applied.
void apply_legacy_changes(vemox_cart *cart);

// The name with ".vx" put in: unchanged when it holds ".vx"; game gives
// game.vx and game.png gives game.vx.png. dest holds 1,024 bytes.
void inject_vx_extention(const char *name, char *dest);

// The legacy API text put in front of the one early cart that needs it.
extern const char *const legacy_api_text;
// The line that marks that cart's code.
extern const char *const legacy_api_marker;
