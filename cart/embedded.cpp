/*
 * Keeps a table of the carts embedded in wcart.data_pod, each listed by file name and cart hash
 * and written as a text cart onto the virtual disk. Booting installs the head item as the working
 * cart and mounts all items at once. mount_embedded_carts instead only marks the mount as owed and
 * sets vdisk_lookup_hook, so the full mount happens on the first look-up by name or hash, or when
 * the virtual disk misses a name one of the items carries. Every mount starts with
 * clear_embedded_carts, so the table is rebuilt rather than added to.
 */
#include "cart/embedded.h"

#include <cstdio>
#include <cstring>

#include "cart/cart.h"
#include "cart/hooks.h"
#include "cart/image.h"
#include "cart/text.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/vdisk.h"

// Entries 0 to embedded_carts - 1 are valid, filled in pod slot order.
embedded_cart_entry hash_to_filename[EMBEDDED_CARTS_MAX];
int embedded_carts = 0;

// Set from a mount that waits for its first use until the carts are listed
// and written.
static bool mount_owed = false;

// Dropping the owed flag and the hook here means a mount, which begins with this call, runs at
// most once until mount_embedded_carts asks again.
void clear_embedded_carts() {
    embedded_carts = 0;
    mount_owed = false;
    vdisk_lookup_hook = nullptr;
}

// A new cart from a 32 KiB image in a memory-stream item; missing bytes of
// a short item read as 0.
static vemox_cart *cart_from_item(cfile *item) {
    uint8_t *image = (uint8_t *)mebo_malloc(CART_32K_SIZE);
    vemox_cart *cart = image ? mebo_create_vemox_cart() : nullptr;
    if (cart) {
        // Read from the item's start, whatever an earlier read left.
        item->position = 0;
        mebo_fread(image, 1, CART_32K_SIZE, item);
        // A cart whose code fails to decompress is still returned, with empty code; the failure is
        // only logged.
        if (load_vemox_cart_32k(cart, image) != 0) mebo_debugf("boot_embedded_cart: bad code in %s\n", item->name);
    }
    mebo_free(image);
    return cart;
}

static cfile *data_pod_stream(int slot) {
    return wcart.data_pod ? (cfile *)cpod_get_item(wcart.data_pod, slot, CPOD_STREAM) : nullptr;
}

static void mount_every_embedded_cart() {
    clear_embedded_carts();
    if (!wcart.data_pod) return;
    // Slots run from the head item up, so the head cart is listed too; empty slots and items that
    // give no cart are skipped.
    for (int slot = EMBEDDED_HEAD_ITEM; slot < wcart.data_pod->capacity; slot++) {
        cfile *item = data_pod_stream(slot);
        if (!item) continue;
        vemox_cart *embedded = cart_from_item(item);
        if (!embedded) continue;
        mount_embedded_cart(embedded, item->name);
        // Only the hash and the written text cart are kept, so the cart is freed here.
        mebo_destroy_vemox_cart(embedded);
    }
}

// Only a name that one of data.pod's carts would be written under needs
// them on the virtual disk: other names missing from the real disk (a
// cart's first cart data, say) leave them owed.
static void mount_if_embedded_name(const char *key) {
    if (!wcart.data_pod) return;
    for (int slot = EMBEDDED_HEAD_ITEM; slot < wcart.data_pod->capacity; slot++) {
        cfile *item = data_pod_stream(slot);
        char item_key[VDISK_MAX_NAME + 1];
        // Names are compared by their virtual-disk keys, so they match as the virtual disk
        // normalises them; an item whose name gives no key never matches.
        if (item && vdisk_key(item->name, item_key) && std::strcmp(item_key, key) == 0) {
            // One match mounts every cart, and the mount clears the hook, so later misses do not
            // scan again.
            mount_every_embedded_cart();
            return;
        }
    }
}

void boot_embedded_cart() {
    clear_embedded_carts();
    cfile *head = data_pod_stream(EMBEDDED_HEAD_ITEM);
    if (!head) {
        cart_print("head cart not found\n", 6);
        return;
    }
    vemox_cart *cart = cart_from_item(head);
    if (!cart) return;
    // The image carries no version, so the installed cart is given CART_TEXT_VERSION.
    cart->version = CART_TEXT_VERSION;
    prepare_loaded_cart(cart, head->name);
    // Mounted before run_at_boot, so the running head cart finds its embedded carts already on the
    // virtual disk.
    mount_every_embedded_cart();
    if (cart_hooks.run_at_boot) cart_hooks.run_at_boot();
}

void mount_embedded_carts() {
    clear_embedded_carts();
    mount_owed = true;
    vdisk_lookup_hook = mount_if_embedded_name;
}

void mount_owed_embedded_carts() {
    if (mount_owed) mount_every_embedded_cart();
}

void mount_embedded_cart(vemox_cart *cart, const char *name) {
    if (!cart || !name || embedded_carts >= EMBEDDED_CARTS_MAX) return;
    embedded_cart_entry &entry = hash_to_filename[embedded_carts++];
    // Names longer than EMBEDDED_NAME_SIZE - 1 characters are cut in the entry.
    std::snprintf(entry.filename, sizeof entry.filename, "%s", name);
    std::memset(entry.hash, '0', 40);
    entry.hash[40] = 0;
    hash_cart(cart, entry.hash);
    mebo_debugf("mount_embedded_cart: %s (%d chars) %s\n", name, (int)std::strlen(cart->code), entry.hash);
    // The entry is listed before writing, so it still resolves by name and hash when the file
    // cannot be opened or written.
    cfile *f = mebo_fopen_vdisk(name, "w");
    if (!f) {
        mebo_debug("** mount_embedded_cart: failed to mount");
        return;
    }
    if (mebo_save_vemox_cart_to_file(cart, f) != 0) {
        char why[TEXT_CART_REFUSAL_SIZE] = "";
        // Only used to give the log a reason the text cart was refused.
        text_cart_refuses_code(cart->code, why, sizeof why);
        mebo_debugf("** mount_embedded_cart: failed to write %s %s\n", name, why);
    }
    mebo_fclose(f);
}

int find_embedded_cart(const char *name, int variants) {
    if (!name) return -1;
    mount_owed_embedded_carts();
    // Zeroed so that, without variants, both stay empty and never match.
    char with_vx[MEBO_PATH_MAX] = {}, with_png[MEBO_PATH_MAX] = {};
    if (variants) {
        inject_vx_extention(name, with_vx);
        // A ".png" name that does not fit is emptied rather than left cut, so no truncated name
        // can match.
        if (std::snprintf(with_png, sizeof with_png, "%s.png", with_vx) >= (int)sizeof with_png) with_png[0] = 0;
    }
    // The first entry that matches wins when names repeat.
    for (int i = 0; i < embedded_carts; i++) {
        const char *file = hash_to_filename[i].filename;
        if (std::strcmp(file, name) == 0) return i;
        if (variants && ((with_vx[0] && std::strcmp(file, with_vx) == 0) || (with_png[0] && std::strcmp(file, with_png) == 0)))
            return i;
    }
    return -1;
}

const char *get_embedded_cart_hash_for_filename(const char *name, int variants) {
    int i = find_embedded_cart(name, variants);
    return i < 0 ? nullptr : hash_to_filename[i].hash;
}

const char *get_embedded_cart_filename_for_hash(const char *hash) {
    if (!hash) return nullptr;
    mount_owed_embedded_carts();
    for (int i = 0; i < embedded_carts; i++)
        if (std::strcmp(hash_to_filename[i].hash, hash) == 0) return hash_to_filename[i].filename;
    return nullptr;
}

const char *get_embedded_cart_title() {
    static char title[256];
    title[0] = 0;
    cfile *item = (cfile *)cpod_get_item(resource_pod(), EMBEDDED_TITLE_ITEM, CPOD_STREAM);
    if (item && item->data) {
        int n = item->size < (int)sizeof title - 1 ? item->size : (int)sizeof title - 1;
        // The title is cut to 255 bytes; a size of zero or less gives an empty title. The static
        // buffer is overwritten by each call.
        std::memcpy(title, item->data, (size_t)(n > 0 ? n : 0));
        title[n > 0 ? n : 0] = 0;
    }
    return title;
}
