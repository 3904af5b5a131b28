#include "cart/cstore.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "cart/cart.h"
#include "cart/embedded.h"
#include "cart/hooks.h"
#include "cart/image.h"
#include "cart/png.h"
#include "cart/save.h"
#include "cart/text.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/write_allowance.h"

// The last sandboxed cstore file name built.
static char gscf_buffer[1024];

// Both addresses wrap at 64 KiB, so a longer copy only repeats itself.
static int copy_length(int n) { return n > 0x10000 ? 0x10000 : n; }

// A file of the cstore folder; the folder is made only for a file to be
// written (a read finds the file or not without it).
static char *cstore_path(const char *name, const char *prefix, char *dest, bool make) {
    char folder[MEBO_PATH_MAX];
    if (make) {
        // The player's own folder, made outside any bound on the cart's files.
        mebo_files_inside own(nullptr);
        mebo_prefix_with_appdata_path("cstore", folder);
        if (folder[0]) mebo_mkdir(folder);
    } else {
        mebo_appdata_path("cstore", folder);
    }
    if (!folder[0] || std::snprintf(dest, MEBO_PATH_MAX, "%s/%s%s", folder, prefix, name) >= MEBO_PATH_MAX)
        dest[0] = 0;
    return dest;
}

cart_files_inside::cart_files_inside() : bound(mebo_appdata_path("cstore", folder)) {}

char *vemox_prefix_with_cstore_path(const char *name, const char *prefix, char *dest) {
    return cstore_path(name, prefix, dest, true);
}

static const char *sandboxed_cstore_filename(const char *hash, char *dest, bool make = true) {
    char name[64];
    std::snprintf(name, sizeof name, "%.40s.vx", hash ? hash : "");
    return cstore_path(name, "__", dest, make);
}

const char *get_sandboxed_cstore_filename(const char *hash) { return sandboxed_cstore_filename(hash, gscf_buffer); }

int cart_file_name_is_plain(const char *name) {
    return name && name[0] && !std::strchr(name, '/') && !std::strchr(name, '\\') && !std::strstr(name, "..");
}

bool cart_file_is_picture(const char *path) { return std::strstr(path, ".png") != nullptr; }

static int work_bytes_of(const char *path, long long bytes) {
    if (bytes < 0 || bytes > CART_FILE_MAX) return 0;  // none read: no file, or one refused by its size
    if (cart_file_is_picture(path)) bytes += CART_PNG_WIDTH * CART_PNG_HEIGHT * 4;
    return bytes < CART_FILE_WORK_LIMIT ? (int)bytes : CART_FILE_WORK_LIMIT;
}

int cart_file_work_bytes(const char *path) { return work_bytes_of(path, mebo_file_size(path)); }

// ---- reload ---------------------------------------------------------------

// A swap to another cart file stalls the cart; swaps close together stall
// it only for what is left of the cooldown.
static void note_cart_swap(const char *path) {
    if (std::strcmp(path, wcart.last_cart_path) == 0) return;
    std::snprintf(wcart.last_cart_path, sizeof wcart.last_cart_path, "%s", path);
    int ticks = CART_SWAP_TICKS - wcart.cart_swap_cooldown;
    wcart.busy_ticks = ticks < 0 ? 0 : ticks > CART_SWAP_TICKS ? CART_SWAP_TICKS : ticks;
    wcart.cart_swap_cooldown = CART_SWAP_COOLDOWN;
}

// The sandboxed file of an embedded cart carries only the bytes stored into
// it: it is read as the embedded cart with those laid over, as installing
// the cart would.
static vemox_cart *load_embedded_cart_with_patch(const char *path) {
    mount_owed_embedded_carts();
    for (int i = 0; i < embedded_carts; i++) {
        char sandboxed[MEBO_PATH_MAX];
        if (std::strcmp(path, sandboxed_cstore_filename(hash_to_filename[i].hash, sandboxed, false)) != 0) continue;
        vemox_cart *cart = load_vemox_cart_any_format(hash_to_filename[i].filename);
        if (cart) lay_cstore_patch(cart, path);
        return cart;
    }
    return nullptr;
}

// The bytes of the cart file a reload or a cstore reads, kept from call to
// call as the cart records are (cart/cart.h): a block of a cart's size
// given back and taken again costs the system its pages each time. Per
// thread; one grown past an ordinary cart's size by a large file is not
// kept.
namespace {
constexpr int FILE_BYTES_KEPT = 1 << 20;
struct kept_file_bytes {
    cbuffer *b = nullptr;
    ~kept_file_bytes() { mebo_destroy_buffer(b); }
};
thread_local kept_file_bytes file_bytes;

// A file past CART_FILE_MAX: refused by its size, nothing of it read.
constexpr long long FILE_REFUSED = -2;

// The disk file read whole into the kept bytes, and a stream over them in
// *view for the loaders; its size, or -1 when it cannot be read
// (FILE_REFUSED when it is too big to be a cart).
long long read_file_bytes(const char *path, cfile *view) {
    if (!file_bytes.b) file_bytes.b = mebo_create_buffer(0x10000);
    cbuffer *file = file_bytes.b;
    errno = 0;
    if (!file || !mebo_load_file_into(path, file, CART_FILE_MAX)) return errno == EFBIG ? FILE_REFUSED : -1;
    *view = {};
    view->kind = CFILE_MEMORY;
    view->data = file->data;
    view->size = file->size;
    return file->size;
}

// Once the loaders are done with the bytes.
void done_with_file_bytes() {
    if (!file_bytes.b || file_bytes.b->capacity <= FILE_BYTES_KEPT) return;
    mebo_destroy_buffer(file_bytes.b);
    file_bytes.b = nullptr;
}
}  // namespace

// A disk file read once, whole, and taken as a picture cart, then as a text
// cart: one open, and the bytes known without another look at the file.
// Null when neither; *bytes is the file's size (-1 when it cannot be read,
// FILE_REFUSED when it is too big to be a cart).
static vemox_cart *load_cart_read_once(const char *path, long long *bytes) {
    cfile view;
    *bytes = read_file_bytes(path, &view);
    vemox_cart *cart = nullptr;
    if (*bytes >= 0) {
        cart = load_vemox_cart_png_from_file(&view);
        if (!cart) {
            view.position = 0;
            cart = mebo_load_vemox_cart_from_file(&view);
        }
    }
    done_with_file_bytes();
    return cart;
}

int reload_cart_partial(const char *path, int dest, int src, int n, int *work_bytes) {
    if (!path) return 1;
    note_cart_swap(path);
    long long bytes = -1;
    vemox_cart *file_cart = load_embedded_cart_with_patch(path);
    if (!file_cart) file_cart = load_cart_read_once(path, &bytes);
    // A disk file in another format, or else a cart of the player's own
    // (on the virtual disk), by the name.
    if (!file_cart && bytes >= 0) file_cart = load_vemox_cart_raw(path);
    if (!file_cart && bytes >= 0 && std::strstr(path, ".lua")) file_cart = load_vemox_cart_lua(path);
    if (!file_cart && bytes == -1) file_cart = load_vemox_cart_any_format(path);
    if (work_bytes)
        *work_bytes = bytes >= 0 ? work_bytes_of(path, bytes) : bytes == FILE_REFUSED ? 0 : cart_file_work_bytes(path);
    if (!file_cart && std::strstr(path, ".bin")) file_cart = load_vemox_cart_bin(path);
    if (!file_cart) return 1;
    n = copy_length(n);
    for (int i = 0; i < n; i++)
        cart_console_poke((dest + i) & 0xFFFF, cart_image_read(file_cart, (src + i) & 0xFFFF));
    mebo_destroy_vemox_cart(file_cart);
    return 0;
}

// ---- cstore ---------------------------------------------------------------

static void set_change_mask_bit(vemox_cart *cart, int address) {
    if (address < CART_IMAGE_SIZE) cart->change_mask[address >> 3] |= (uint8_t)(1 << (address & 7));
}

// A text cart file read as reload reads one; where no disk file reads (none
// yet, or one of the virtual disk), as any text cart is.
static vemox_cart *load_text_cart_to_store(const char *path) {
    cfile view;
    if (read_file_bytes(path, &view) < 0) return mebo_load_vemox_cart(path);
    vemox_cart *cart = mebo_load_vemox_cart_from_file(&view);
    done_with_file_bytes();
    return cart;
}

int cstore_cart_partial(const char *path, int dest, int src, int n, int also_working, int mark) {
    if (!path || !path[0]) return 2;
    const bool png = std::strstr(path, ".png") != nullptr;
    const bool marking = mark || also_working;
    int load_error = wcart.cart_load_error;
    vemox_cart *file_cart = png ? load_vemox_cart_png(path) : load_text_cart_to_store(path);
    wcart.cart_load_error = load_error;
    if (!file_cart) {
        // A file that is there but is no cart (or one this player refuses)
        // is never overwritten.
        if (mebo_file_exists(path)) {
            mebo_debug_refused("cstore: could not write %s: the file there is no cart, and is left as it is", path);
            return 2;
        }
        file_cart = mebo_create_vemox_cart();
        if (!file_cart) {
            mebo_debug_refused("cstore: could not write %s: out of memory", path);
            return 2;
        }
        if (marking) std::memset(file_cart->change_mask, 0, sizeof file_cart->change_mask);
    }
    // Freed however the call ends: writing it may wait for a later slice,
    // and be ended there.
    std::unique_ptr<vemox_cart, void (*)(vemox_cart *)> owned(file_cart, mebo_destroy_vemox_cart);
    n = copy_length(n);
    for (int i = 0; i < n; i++) {
        int to = (dest + i) & 0xFFFF;
        cart_image_write(file_cart, to, cart_console_peek((src + i) & 0xFFFF));
        if (marking) set_change_mask_bit(file_cart, to);
    }
    int result = write_cart_file(file_cart, path, "cstore");
    // A store the allowance refuses changes nothing, not even the working
    // cart.
    vemox_cart *working = result != WRITE_REFUSED && also_working ? working_cart() : nullptr;
    for (int i = 0; working && i < n; i++) {
        int to = (dest + i) & 0xFFFF;
        cart_image_write(working, to, cart_image_read(file_cart, to));
    }
    owned.reset();
    // A refused or failed write was logged with its cause by its writer.
    if (result == WRITE_REFUSED) return 3;
    std::snprintf(wcart.last_cart_path, sizeof wcart.last_cart_path, "%s", path);
    wcart.busy_ticks = CART_SWAP_TICKS;
    return result != WRITE_DONE ? 2 : 0;
}

// ---- names given by a cart ------------------------------------------------

// Whether the file lies in the cstore folder once links are followed;
// a file to be written must also be a regular file or none. A write
// refused is logged with its cause (a link out of the folder, a link loop).
static int cstore_file_allowed(const char *path, bool writing) {
    char folder[MEBO_PATH_MAX];
    if (!path[0] || !mebo_appdata_path("cstore", folder)[0]) return 0;
    if (!writing) return mebo_path_really_inside(path, folder);
    if (mebo_path_writable_inside(path, folder)) return 1;
    mebo_debug_refused("cstore: could not write %s: %s", path, mebo_file_error_text(errno));
    return 0;
}

int cstore_refuse_name(const char *name, const char *why) {
    mebo_debug_refused("cstore: refused the name \"%.64s\"%s: %s", name, strnlen(name, 65) > 64 ? "..." : "", why);
    return 0;
}

// "cstore/" + the name, a leading '/' dropped; 0 for a name that would
// leave the folder, or names the folder itself.
static int cstore_folder_file(const char *name, char *out, bool writing) {
    if (name[0] == '/') name++;
    if (!cart_file_name_is_plain(name)) return writing ? cstore_refuse_name(name, "not a plain file name") : 0;
    if (!std::strcmp(name, ".")) return writing ? cstore_refuse_name(name, "not a file name") : 0;
    if (!cstore_path(name, "", out, writing)[0]) return 0;
    if (cstore_file_allowed(out, writing)) return 1;
    out[0] = 0;
    return 0;
}

int reload_file_for_name(const char *name, char *out) {
    out[0] = 0;
    if (!name || std::strncmp(name, "__", 2) == 0) return 0;
    // No file has a name this long, and finding that out would format it
    // whole: it is refused as cstore refuses it.
    if (strnlen(name, CSTORE_NAME_LIMIT) >= (size_t)CSTORE_NAME_LIMIT) return 0;
    int entry = find_embedded_cart(name, 1);
    if (entry < 0) return cstore_folder_file(name, out, false);
    char sandboxed[MEBO_PATH_MAX];
    sandboxed_cstore_filename(hash_to_filename[entry].hash, sandboxed, false);
    cfile *f = cstore_file_allowed(sandboxed, false) ? mebo_fopen(sandboxed, "rb") : nullptr;
    if (f) {
        mebo_fclose(f);
        std::snprintf(out, MEBO_PATH_MAX, "%s", sandboxed);
        return 1;
    }
    mebo_debugf("sandboxed_cstore file not found: %s\n", sandboxed);
    mebo_debugf("  --> using internal file: %s\n", hash_to_filename[entry].filename);
    std::snprintf(out, MEBO_PATH_MAX, "%s", hash_to_filename[entry].filename);
    return 1;
}

int cstore_file_for_name(const char *name, char *out, int *also_working, int *mark) {
    out[0] = 0;
    *also_working = 0;
    *mark = 0;
    if (!name) {
        *also_working = 1;
        std::snprintf(out, MEBO_PATH_MAX, "%s", get_sandboxed_cstore_filename(wcart.saved_hash));
        return cstore_file_allowed(out, true);
    }
    // An empty name is a name like any other: it names no file.
    if (!name[0]) return cstore_refuse_name(name, "an empty name names no file");
    if (strnlen(name, CSTORE_NAME_LIMIT) >= (size_t)CSTORE_NAME_LIMIT)
        return cstore_refuse_name(name, "a name too long for a file");
    if (std::strncmp(name, "__", 2) == 0) return cstore_refuse_name(name, "names beginning with __ are the player's");
    int entry = find_embedded_cart(name, 1);
    if (entry >= 0) {
        *mark = 1;
        std::snprintf(out, MEBO_PATH_MAX, "%s", get_sandboxed_cstore_filename(hash_to_filename[entry].hash));
        return cstore_file_allowed(out, true);
    }
    return cstore_folder_file(name, out, true);
}
