#pragma once
// The cart browser's entries and lists: the local folder, the favourites
// (kept in favourites.txt) and pages of the web service; the matching rule
// that tells whether a cart is a favourite, and the entries' labels.
#include <cstdint>

struct cbitmap;
struct cfile;
typedef cfile cbuffer;

constexpr int TROVEX_TEXT_SIZE = 128;
constexpr int TROVEX_MAX_LISTS = 16;
constexpr int TROVEX_LIST_COUNT = 8;
constexpr int TROVEX_LABEL_SIDE = 128;

// Entry kinds.
enum {
    TROVEX_CART = 1,
    TROVEX_FOLDER = 2,
    TROVEX_UPDATE_ROW = 3,
    TROVEX_LOAD_MORE = 5,
    TROVEX_SEARCH_ROW = 6,
};

// Lists by index.
enum {
    TROVEX_LIST_LOCAL = 0,
    TROVEX_LIST_FAVOURITES = 1,
    TROVEX_LIST_SEARCH = 7,
};

// Pictures of the resource pod drawn beside entries and on list tabs.
enum {
    TROVEX_ICON_WEB_CART = 176,
    TROVEX_ICON_LOCAL_CART = 177,
    TROVEX_ICON_HEAD_ROW = 178,
    TROVEX_ICON_PNG_CART = 180,
    TROVEX_ICON_FOLDER = 181,
    TROVEX_ICON_PARENT = 185,
    TROVEX_ICON_FIRST_TAB = 187,
};

struct trovex_item {
    int icon;
    char title[TROVEX_TEXT_SIZE];
    char author[TROVEX_TEXT_SIZE];
    char path[TROVEX_TEXT_SIZE];  // below the root; empty for web-service carts
    char lid[TROVEX_TEXT_SIZE];   // web-service id; empty for local carts
    char mid[TROVEX_TEXT_SIZE];
    int catsub;
    cbitmap *label;               // owned by the entry
    uint8_t label_pal[16];        // which colour each palette slot shows
    uint8_t ext_slot[16];         // slot showing extended colour 128 + i
    int type;
    int favourite;
};

struct trovex_list {
    cbuffer *buffer;  // owns the item array
    trovex_item *items;
    const char *name;
    char query[1024];
    int icon;
    char title[64];
    int count;
    int selected;
    int first_item;
    int64_t scroll_y;  // 16.16 pixels
    int entry_state;   // search entry: 0 none, 1 opened, 2 keyboard, 3 letter wheel
    char search_text[64];
    int search_cursor;
};

extern struct trovex_list trovex_list[TROVEX_MAX_LISTS];
extern int trovex_lists;  // lists in use: 0 until trovex_init, then 8
extern int list_index;    // the open list
// favourites.txt was read into list 1 in this run (by trovex_init, a reload,
// or the first toggle or save, which must not lose the file's entries).
extern int favourites_read;
extern trovex_item running_item;

// Where favourites.txt lives (the per-user folder); tests may point it
// elsewhere by the home folder setting.
const char *favourites_file_path(char *out);

// favourites.txt (browser/favourites.cpp). A save writes the file whole,
// so that it reads back as the list saved, changing only the entries the
// list changed since it was read or written: an entry removed takes its
// line away, and with it the lines that repeat it unless another entry
// before them still matches them; an entry whose line goes for another's
// sake is written anew in its place; one added or changed is written where
// the list shows it; and every other line stays as it was, byte for byte:
// comments, empty lines, lines the reader refused, line ends. A line
// longer than the reader reads at once stays or goes whole. What lies past
// the 2,048 lines the reader reads stays past them: empty lines stand in
// for lines that went before it, and lines without an entry move past the
// last entry when entries would be pushed out. A list unchanged writes
// nothing; a file that is there but could not be read is never written
// over. A save that fails (the file read-only or unreadable, a folder that
// takes no file, a full disk) is said in log.txt and the message bar, with
// the file and why, and the list is read again as the file is.
void save_trovex_favourites();
// Writes the list's entries alone: 0 written; 0 too when the file cannot be
// created (nothing written); EOF when a write failed (the old file stays).
int save_trovex_list_to_file(struct trovex_list *list, const char *path);
void reload_favourites();
void read_favourites_once();
// The entries of the file's first 2,048 lines of at most 510 characters
// each (a longer line reads as several) into the list, cleaned; refused
// lids, entries the list already holds and entries without ids or path
// left out.
void populate_trovex_list_from_text_file(struct trovex_list *list, const char *path);
// D is a folder below the root ending with '/' (or empty for the root).
void populate_trovex_list_from_directory(struct trovex_list *list, const char *folder);
int compare_alphabetical(const trovex_item *a, const trovex_item *b);

// The matching rule: a non-empty lid decides; else a non-empty path matches
// entries without ids.
int item_matches(const trovex_item *item, const char *lid, const char *path);
int is_favourite(const char *lid, const char *path);
int find_item_index(struct trovex_list *list, const char *lid, const char *path);
void update_list_favourites(struct trovex_list *list);
trovex_item *trovex_toggle_favourite_0(const char *lid, const char *path);
void trovex_toggle_favourite_ingame(const char *lid, const char *path);
void trovex_toggle_favourite();

trovex_item *add_trovex_item(struct trovex_list *list, int before_first_cart);
void remove_trovex_item(struct trovex_list *list, int index);
trovex_item *get_trovex_item(struct trovex_list *list, int index);
void clear_trovex_list(struct trovex_list *list);
void validate_current_list();
// Clamps the list's selection and, unless it is the favourites list, renews
// its favourite marks.
void settle_list(struct trovex_list *list);
int get_icon_for_item(trovex_item *item);

void sanitise_trovex_item(trovex_item *item);
void sanitise_title_string(char *text);
int sanitise_author_string(char *text);
void clean_vemox_string(char *text);
void trim_trailing_space(char *text);
void get_title_from_filename(trovex_item *item, const char *path);
// The title a file name gives: its name without the last extension, and a
// ".vx"-like two-letter ending cut as well.
void title_from_path(const char *path, char *title, int size);
const char *strip_lid_version(const char *lid);
// Copies at most size - 1 characters and terminates.
void copy_field(char *dest, const char *src, int size);

cbitmap *create_label_from_cart_lid(const char *lid);
void save_bbs_cart_label(trovex_item *item);
void extract_label_palette(trovex_item *item);

// A lid the browser accepts: 1-127 characters of letters, digits, '-', '_'.
int lid_is_valid(const char *lid);
