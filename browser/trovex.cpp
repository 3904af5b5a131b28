/*
 * Keeps the browser's item lists in growable buffers, fills them from folders, marks favourites,
 * toggles them, and builds and caches 128-pixel labels. Each list's buffer owns its item array, so
 * adding an item may move the array, and pointers into it must be fetched again afterwards. An
 * entry counts as a favourite when its lid matches an entry of list 1, or, for entries without
 * ids, when its path does. Lists other than the favourites renew these marks after they are filled
 * or changed.
 */
#include "browser/trovex.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "browser/bbs.h"
#include "cart/label.h"
#include "console/present.h"
#include "console/state.h"
#include "framework/blit.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/replace_file.h"

struct trovex_list trovex_list[TROVEX_MAX_LISTS];
int trovex_lists = 0;
int list_index = TROVEX_LIST_FAVOURITES;
trovex_item running_item;
static trovex_item dummy_trovex_item;

namespace {

bool is_lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

void copy_field(char *dest, const char *src, int size) {
    if (size > 0) mebo_copy_text(dest, (size_t)size, src);
}

int lid_is_valid(const char *lid) {
    if (!lid || !lid[0]) return 0;
    int n = 0;
    for (const char *p = lid; *p; p++, n++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) return 0;
    }
    // Characters are counted while they are checked, so the lid must be shorter than
    // TROVEX_TEXT_SIZE to fit an item field with its terminator: 127 characters pass, 128 fail.
    return n < TROVEX_TEXT_SIZE;
}

// ---- items and lists ----

trovex_item *add_trovex_item(struct trovex_list *list, int before_first_cart) {
    if (!list->buffer) {
        list->buffer = mebo_create_buffer((int)sizeof(trovex_item));
        if (!list->buffer) return nullptr;
    }
    // The buffer grows to hold one more item before anything moves; if that fails, the list is
    // left unchanged and null is returned.
    if (mebo_allocate_buffer_size(list->buffer, (list->count + 1) * (int)sizeof(trovex_item)) != 0) return nullptr;
    list->items = (trovex_item *)list->buffer->data;
    int at = list->count;
    // Inserting before the first cart keeps folder and other non-cart rows ahead of the carts;
    // with no cart in the list, at stays at count and the item is appended. Example: with types
    // folder, cart, cart, the new item goes to index 1.
    if (before_first_cart) {
        for (int i = 0; i < list->count; i++)
            if (list->items[i].type == TROVEX_CART) {
                at = i;
                break;
            }
        std::memmove(&list->items[at + 1], &list->items[at], (size_t)(list->count - at) * sizeof(trovex_item));
    }
    list->count++;
    list->buffer->size = list->count * (int)sizeof(trovex_item);
    std::memset(&list->items[at], 0, sizeof(trovex_item));
    return &list->items[at];
}

void remove_trovex_item(struct trovex_list *list, int index) {
    if (index < 0 || index >= list->count) return;
    // The removed entry's label is destroyed because each entry owns its label; the freed last
    // slot is zeroed so that no stale label pointer remains.
    mebo_destroy_bitmap(list->items[index].label);
    std::memmove(&list->items[index], &list->items[index + 1], (size_t)(list->count - index - 1) * sizeof(trovex_item));
    list->count--;
    std::memset(&list->items[list->count], 0, sizeof(trovex_item));
}

trovex_item *get_trovex_item(struct trovex_list *list, int index) {
    // A null list or an out-of-range index returns a freshly zeroed dummy instead of null, so
    // callers can read its fields without a check; writes to it do not last.
    if (!list || index < 0 || index >= list->count) {
        std::memset(&dummy_trovex_item, 0, sizeof dummy_trovex_item);
        return &dummy_trovex_item;
    }
    return &list->items[index];
}

void clear_trovex_list(struct trovex_list *list) {
    for (int i = 0; i < list->count; i++) {
        mebo_destroy_bitmap(list->items[i].label);
        list->items[i].label = nullptr;
    }
    list->count = 0;
}

void validate_current_list() {
    struct trovex_list *list = &trovex_list[list_index];
    // With an empty list the upper bound is max(-1, 0) = 0, so the selection becomes 0 and the
    // clamp range is never inverted.
    list->selected = std::clamp(list->selected, 0, std::max(list->count - 1, 0));
}

void settle_list(struct trovex_list *list) {
    list->selected = std::clamp(list->selected, 0, std::max(list->count - 1, 0));
    if (list != &trovex_list[TROVEX_LIST_FAVOURITES] && list->count > 0) update_list_favourites(list);
}

int get_icon_for_item(trovex_item *item) {
    if (item->type != TROVEX_CART) return item->icon;
    // Any entry with a web id shows the web icon, even when its path has .png; otherwise .png
    // anywhere in the path marks a png cart.
    if (item->lid[0] || item->mid[0]) return TROVEX_ICON_WEB_CART;
    if (std::strstr(item->path, ".png")) return TROVEX_ICON_PNG_CART;
    return TROVEX_ICON_LOCAL_CART;
}

// ---- cleaning ----

void trim_trailing_space(char *text) {
    size_t n = std::strlen(text);
    while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

void sanitise_title_string(char *text) {
    trim_trailing_space(text);
    for (unsigned char *p = (unsigned char *)text; *p; p++) {
        if (*p >= 'A' && *p <= 'Z') *p = (unsigned char)(*p - 'A' + 'a');
        if ((*p >= 1 && *p <= 15) || *p >= 128) *p = ' ';
        if (*p == '|') *p = '_';
    }
}

int sanitise_author_string(char *text) {
    trim_trailing_space(text);
    // The length is taken after trimming but before the cut, so callers get the full length even
    // when the text is cut to 16 characters. Example: 'Ann Smith' becomes 'ann_smith' and returns
    // 9.
    int length = (int)std::strlen(text);
    for (char *p = text; *p; p++) {
        if (*p >= 'A' && *p <= 'Z') *p = (char)(*p - 'A' + 'a');
        if (!is_lower_or_digit(*p)) *p = '_';
    }
    if (length > 16) text[16] = 0;
    return length;
}

void clean_vemox_string(char *text) {
    for (unsigned char *p = (unsigned char *)text; *p; p++) {
        if (*p >= 'A' && *p <= 'Z') *p = (unsigned char)(*p - 'A' + 'a');
        if (*p <= 15 || *p >= 128) *p = ' ';
    }
}

void sanitise_trovex_item(trovex_item *item) {
    trim_trailing_space(item->lid);
    trim_trailing_space(item->mid);
    trim_trailing_space(item->path);
    if (item->author[0]) sanitise_author_string(item->author);
    sanitise_title_string(item->title);
    // A lid or mid of "0" means no id, so such entries fall back to matching by path.
    if (!std::strcmp(item->lid, "0")) item->lid[0] = 0;
    if (!std::strcmp(item->mid, "0")) item->mid[0] = 0;
}

void title_from_path(const char *path, char *title, int size) {
    char name[MEBO_PATH_MAX];
    mebo_split_filename(path, nullptr, name, nullptr);
    int n = (int)std::strlen(name);
    // Drops a remaining three-character ending such as '.vx'. Example: 'kite.vx' has n = 7 and
    // name[4] == '.', so the title becomes 'kite'.
    if (n > 3 && name[n - 3] == '.') name[n - 3] = 0;
    copy_field(title, name, size);
}

void get_title_from_filename(trovex_item *item, const char *path) {
    if (!item->title[0]) title_from_path(path, item->title, sizeof item->title);
}

const char *strip_lid_version(const char *lid) {
    // Returns a static buffer that the next call overwrites; the lid is cut at its first '-', so
    // '31001-2' gives '31001'.
    static char stripped[256];
    copy_field(stripped, lid, sizeof stripped);
    if (char *dash = std::strchr(stripped, '-')) *dash = 0;
    return stripped;
}

// ---- matching and favourites ----

int item_matches(const trovex_item *item, const char *lid, const char *path) {
    // A lid match wins whatever the paths are; a path matches only entries with neither lid nor
    // mid, so a web cart is never matched by path.
    if (lid && lid[0] && !std::strcmp(item->lid, lid)) return 1;
    return path && path[0] && !item->lid[0] && !item->mid[0] && !std::strcmp(item->path, path);
}

int find_item_index(struct trovex_list *list, const char *lid, const char *path) {
    for (int i = 0; i < list->count; i++)
        if (item_matches(&list->items[i], lid, path)) return i;
    return -1;
}

int is_favourite(const char *lid, const char *path) {
    return find_item_index(&trovex_list[TROVEX_LIST_FAVOURITES], lid, path) >= 0;
}

void update_list_favourites(struct trovex_list *list) {
    if (list == &trovex_list[TROVEX_LIST_FAVOURITES]) return;
    for (int i = 0; i < list->count; i++)
        list->items[i].favourite = is_favourite(list->items[i].lid, list->items[i].path);
}

trovex_item *trovex_toggle_favourite_0(const char *lid, const char *path) {
    // The file is read before the change so that a later save keeps the entries it already holds.
    read_favourites_once();
    struct trovex_list *favourites = &trovex_list[TROVEX_LIST_FAVOURITES];
    int found = find_item_index(favourites, lid, path);
    // An existing match is removed and null is returned; null also comes back when adding fails.
    if (found >= 0) {
        remove_trovex_item(favourites, found);
        return nullptr;
    }
    trovex_item *item = add_trovex_item(favourites, 1);
    if (!item) return nullptr;
    item->type = TROVEX_CART;
    copy_field(item->lid, lid, sizeof item->lid);
    if (path) {
        copy_field(item->path, path, sizeof item->path);
        if (path[0]) get_title_from_filename(item, path);
    }
    return item;
}

void trovex_toggle_favourite_ingame(const char *lid, const char *path) {
    trovex_item *added = trovex_toggle_favourite_0(lid, path);
    // Only web carts copy running_item over the new entry; the label pointer is cleared so the
    // favourite does not share the running item's bitmap.
    if (added && lid && lid[0]) {
        *added = running_item;
        added->label = nullptr;
    }
    save_trovex_favourites();
}

void trovex_toggle_favourite() {
    struct trovex_list *list = &trovex_list[list_index];
    if (list->selected < 0 || list->selected >= list->count) return;
    if (list->items[list->selected].type != TROVEX_CART) return;
    // The toggle may move the array: work on a copy of the entry.
    trovex_item selected = list->items[list->selected];
    trovex_item *added = trovex_toggle_favourite_0(selected.lid, selected.path);
    if (added) {
        *added = selected;
        // The favourite gets its own label copy, because each entry owns its bitmap and the copied
        // struct still points at the source entry's label.
        added->label = mebo_create_bitmap(TROVEX_LABEL_SIDE, TROVEX_LABEL_SIDE, 8);
        if (added->label && selected.label)
            mebo_blit(selected.label, added->label, 0, 0, 0, 0, TROVEX_LABEL_SIDE, TROVEX_LABEL_SIDE);
        // Web favourites also get their label cached as a png in the app data folder; then the
        // label's palette slots are worked out.
        if (added->lid[0]) save_bbs_cart_label(added);
        extract_label_palette(added);
    }
    // A save that fails puts the favourites back as the file holds them.
    save_trovex_favourites();
    // Settling after the save clamps the selection and renews the open list's favourite marks.
    settle_list(list);
}

// ---- folder listing ----

int compare_alphabetical(const trovex_item *a, const trovex_item *b) {
    bool a_folder = a->type == TROVEX_FOLDER, b_folder = b->type == TROVEX_FOLDER;
    if (a_folder != b_folder) return a_folder ? -1 : 1;
    int c = std::strcmp(a->title, b->title);  // compares unsigned bytes
    if (c != 0) return c;
    if (a == b) return 0;
    return a < b ? 1 : -1;
}

void populate_trovex_list_from_directory(struct trovex_list *list, const char *folder) {
    list->first_item = 0;
    // Below the root, a '..' row is added as a folder, so it is sorted among the folders.
    if (pstate.current_path[0]) {
        trovex_item *up = add_trovex_item(list, 0);
        if (up) {
            up->icon = TROVEX_ICON_PARENT;
            copy_field(up->title, "..", sizeof up->title);
            up->type = TROVEX_FOLDER;
        }
    }
    char full[MEBO_PATH_MAX * 2];
    std::snprintf(full, sizeof full, "%s%s", pstate.root_path, folder ? folder : "");
    cfind find;
    for (int r = mebo_find_first(full, "", &find, MEBO_FIND_FOLDERS | MEBO_FIND_FILES); r == 0; r = mebo_find_next(&find)) {
        // Names starting with '.' are hidden; a file is kept only if '.vx' appears anywhere in its
        // name, so .vx.png carts are included.
        if (find.name[0] == '.') continue;
        bool is_folder = (find.mode & MEBO_FIND_FOLDERS) != 0;
        if (!is_folder && !std::strstr(find.name, ".vx")) continue;
        trovex_item *item = add_trovex_item(list, 0);
        if (!item) break;
        char path[MEBO_PATH_MAX * 2];
        std::snprintf(path, sizeof path, "%s%s", pstate.current_path, find.name);
        copy_field(item->path, path, sizeof item->path);
        if (is_folder) {
            item->icon = TROVEX_ICON_FOLDER;
            item->type = TROVEX_FOLDER;
            copy_field(item->title, find.name, sizeof item->title);
        } else {
            item->type = TROVEX_CART;
            title_from_path(item->path, item->title, sizeof item->title);
        }
    }
    mebo_find_close(&find);
    // Equal titles of one kind keep reverse array order, as the comparison
    // ranks the earlier entry after the later: reverse, then sort stably by
    // kind and title.
    std::reverse(list->items, list->items + list->count);
    std::stable_sort(list->items, list->items + list->count, [](const trovex_item &a, const trovex_item &b) {
        bool a_folder = a.type == TROVEX_FOLDER, b_folder = b.type == TROVEX_FOLDER;
        if (a_folder != b_folder) return a_folder;
        return std::strcmp(a.title, b.title) < 0;
    });
    if (list != &trovex_list[TROVEX_LIST_FAVOURITES]) update_list_favourites(list);
}

// ---- labels ----

namespace {

cbitmap *label_from_picture_file(const char *path) {
    cbitmap *picture = mebo_load_png(path);
    if (!picture) return nullptr;
    cbitmap *label = nullptr;
    // Only a picture of exactly 128 by 128, with a palette loaded, becomes a label; it is
    // converted into an 8-bit bitmap, and the decoded picture is freed in every case.
    if (picture->width == TROVEX_LABEL_SIDE && picture->height == TROVEX_LABEL_SIDE && mebo_palette) {
        label = mebo_create_bitmap(TROVEX_LABEL_SIDE, TROVEX_LABEL_SIDE, 8);
        if (label) vemox_convert_bitmap(picture, label, mebo_palette);
    }
    mebo_destroy_bitmap(picture);
    return label;
}

void bbs_label_path(const char *lid, char *out) {
    char name[MEBO_PATH_MAX];
    std::snprintf(name, sizeof name, "bbs/labels/%s.png", lid);
    mebo_prefix_with_appdata_path(name, out);
}

}  // namespace

cbitmap *create_label_from_cart_lid(const char *lid) {
    // A label taken from the cached cart file is preferred; the saved png label is the fallback.
    if (!lid_is_valid(lid)) return nullptr;
    cbitmap *label = create_label_from_file(get_bbs_cart_filename(lid));
    if (label) return label;
    char path[MEBO_PATH_MAX];
    bbs_label_path(lid, path);
    return label_from_picture_file(path);
}

void save_bbs_cart_label(trovex_item *item) {
    if (!lid_is_valid(item->lid) || !item->label) return;
    char folder[MEBO_PATH_MAX], path[MEBO_PATH_MAX];
    // Both folder levels are created, in order, before saving; an existing label file is never
    // overwritten.
    mebo_mkdir(mebo_prefix_with_appdata_path("bbs", folder));
    mebo_mkdir(mebo_prefix_with_appdata_path("bbs/labels", folder));
    bbs_label_path(item->lid, path);
    if (!path[0] || mebo_file_exists(path)) return;
    mebo_save_png(path, item->label);
}

void extract_label_palette(trovex_item *item) {
    // Runs once per label: a nonzero slot 0 or 1 means the palette was already worked out, and the
    // identity fill below sets slot 1.
    if (!item->label || item->label_pal[0] || item->label_pal[1]) return;
    int counts[256] = {};
    for (int y = 0; y < item->label->height; y++)
        for (int x = 0; x < item->label->width; x++) counts[item->label->rows[y][x]]++;
    // Starts from the identity mapping, then gives each extended colour 128+i in use a slot: its
    // own slot i if colour i is unused, otherwise the least used of slots 0-15.
    for (int i = 0; i < 16; i++) item->label_pal[i] = (uint8_t)i;
    constexpr int TAKEN = TROVEX_LABEL_SIDE * TROVEX_LABEL_SIDE;
    for (int i = 0; i < 16; i++) {
        if (!counts[128 + i]) continue;
        int slot = i;
        if (counts[i]) {
            slot = 0;
            for (int c = 1; c < 16; c++)
                if (counts[c] < counts[slot]) slot = c;
        }
        item->ext_slot[i] = (uint8_t)slot;
        item->label_pal[slot] = (uint8_t)(128 + i);
        // A taken slot is set to the full pixel count so that later extended colours do not pick
        // it. Example: with colours 3 and 131 both used and slot 7 least used, ext_slot[3] = 7 and
        // label_pal[7] = 131.
        counts[slot] = TAKEN;
    }
}
