#include "cart/save.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>

#include "cart/cart.h"
#include "cart/compress.h"
#include "cart/hooks.h"
#include "cart/image.h"
#include "cart/png.h"
#include "cart/text.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "framework/streamcheck.h"
#include "framework/write_allowance.h"

constexpr int SAVE_CODE_LIMIT = 65536;
constexpr int MESSAGE_MS = 1500;

static bool label_is_blank(const vemox_cart *cart) {
    const cbitmap *label = cart->label;
    if (!label || !label->pixels) return true;
    const int pixels = label->width * label->height;
    for (int i = 1; i < pixels; i++)
        if (label->pixels[i] != label->pixels[0]) return false;
    return true;
}

// The size checks and their console lines: 0 to go on, 1 refused, which
// the log tells with the file (a run without a window shows no console).
static int check_code_size(const vemox_cart *cart, const char *flat, bool png, const char *target) {
    if (std::strlen(cart->code) > (size_t)SAVE_CODE_LIMIT) {
        cart_print("program over size limit\n", 6);
        mebo_debug_refused("save: could not write %s: the code is %zu characters, over the %d a cart holds", target,
                         std::strlen(cart->code), SAVE_CODE_LIMIT);
        return 1;
    }
    // Kept between calls (a cart may save every frame), made unfilled.
    static std::unique_ptr<uint8_t[]> compressed(new (std::nothrow) uint8_t[CART_SCRATCH_SIZE]);
    if (!compressed) return 1;
    int size = compress_mini(flat, compressed.get(), (int)std::strlen(flat));
    if (png) {
        if (size > CART_PNG_CODE_MAX) {
            cart_print("compressed code size too large\n", 8);
            cart_print_2("%d / %d bytes", size, CART_PNG_CODE_MAX, 6);
            mebo_debug_refused(
                "save: could not write %s: compressed code is %d bytes, too big for a picture (%d at most)", target,
                size, CART_PNG_CODE_MAX);
            return 1;
        }
        if (label_is_blank(cart)) {
            cart_print("warning: label is blank", 9);
            cart_print("run cart and ctrl-7 to capture", 10);
        }
    } else if (size > CART_PNG_CODE_MAX) {
        cart_print("warning: compressed code too big", 9);
        cart_print("to be exported or saved as png", 9);
        cart_print_2("%d / %d bytes", size, CART_PNG_CODE_MAX, 6);
        cart_print("(saving .vx anyway)", 6);
    }
    return 0;
}

// Writes size bytes whole, for write_allowance_write.
static std::function<bool(cfile *f)> put_bytes(const void *bytes, int64_t size) {
    return [bytes, size](cfile *f) {
        checked_writer w = {f, false};
        checked_put(w, bytes, size);
        return !w.failed;
    };
}

int write_cart_file(const vemox_cart *cart, const char *path, const char *caller) {
    // Made whole in memory first: the allowance counts only what the file
    // grows by, so that a file written again no larger is never refused.
    // The buffer is kept: a cart may write a file every call, and a block
    // of this size given back and taken again costs the system its pages.
    static cbuffer *bytes = mebo_create_buffer(0x10000);
    if (!bytes) return WRITE_FAILED;
    cart_work_begin();
    mebo_clear_buffer(bytes);
    const bool png = std::strstr(path, ".png") != nullptr;
    int encoded = png ? save_vemox_cart_png_to_file(cart, bytes) : mebo_save_vemox_cart_to_file(cart, bytes);
    if (encoded == 0) cart_work_progress(CART_WORK_STEP);
    int result = encoded != 0 ? WRITE_FAILED
                              : write_allowance_write(path, WRITE_REPLACE, bytes->size,
                                                      put_bytes(bytes->data, bytes->size));
    // The log says why (code a text cart cannot hold, a cart marked
    // read-only, a full disk).
    char why[TEXT_CART_REFUSAL_SIZE] = "encoding failed";
    if (!png && encoded == TEXT_CART_CODE_REFUSED) text_cart_refuses_code(cart->code, why, sizeof why);
    if (result != WRITE_DONE)
        mebo_debug_refused("%s: could not write %s: %s", caller, path,
                           encoded != 0 ? why : write_result_cause(result, errno));
    return result;
}

int save_working_cart(const char *path) {
    vemox_cart *cart = working_cart();
    if (!cart || !path) return 1;
    if (cart_hooks.code_from_tabs) cart_hooks.code_from_tabs();
    const bool png = std::strstr(path, ".png") != nullptr;

    static std::unique_ptr<char[]> flat_buffer(new (std::nothrow) char[CART_SCRATCH_SIZE]);
    char *flat = flat_buffer.get();
    if (!flat) return 1;
    char target[MEBO_PATH_MAX];
    inject_vx_extention(path, target);
    if (cart_flatten(cart->code, flat, CART_SCRATCH_SIZE) != 0) {
        if (png) {
            mebo_debug_refused("save: could not write %s: its #include files could not be put in", target);
            return 1;
        }
        std::snprintf(flat, CART_SCRATCH_SIZE, "%s", cart->code);
    }
    if (check_code_size(cart, flat, png, target) != 0) return 1;
    // Code a text cart cannot give back is refused before anything is
    // written, a backup included.
    char why[TEXT_CART_REFUSAL_SIZE];
    if (!png && text_cart_refuses_code(cart->code, why, sizeof why)) {
        cart_print(why, 8);
        mebo_debug_refused("save: could not write %s: %s", target, why);
        cart_message("** failed to save **", MESSAGE_MS);
        return WRITE_FAILED;
    }
    if (std::strcmp(target, wcart.working_filename) != 0 && mebo_file_exists(target) &&
        save_backup(target, 1) != 0) {
        cart_print("could not back up the old file", 8);
        mebo_debug_refused("save: could not write %s: the old file could not be backed up", target);
        cart_message("** failed to save **", MESSAGE_MS);
        return 1;
    }

    bool flattened = false;
    if (std::strstr(target, ".png")) {
        flattened = std::strlen(flat) != std::strlen(cart->code);
        std::snprintf(cart->code, CART_CODE_MAX + 1, "%s", flat);
        if (cart_hooks.code_to_tabs) cart_hooks.code_to_tabs();
    }
    int result = write_cart_file(cart, target, "save");
    if (flattened) cart_print("flattened #includes", 9);

    if (result == WRITE_REFUSED) cart_print((std::string("save: ") + WRITE_REFUSED_TEXT).c_str(), 6);
    if (result != WRITE_DONE) {
        cart_message("** failed to save **", MESSAGE_MS);
    } else {
        std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", target);
        hash_cart(cart, wcart.saved_hash);
    }
    return result;
}

// ---- backups ----------------------------------------------------------------

void backup_filename(const char *path, char *out) {
    char base[MEBO_PATH_MAX] = "untitled", extension[MEBO_PATH_MAX] = ".vx";
    if (path && path[0]) mebo_split_filename(path, nullptr, base, extension);
    cdatetime now{};
    mebo_get_datetime(&now, 0);
    char folder[MEBO_PATH_MAX];
    mebo_files_inside own(nullptr);
    mebo_prefix_with_appdata_path("backup", folder);
    if (folder[0]) mebo_mkdir(folder);
    if (!folder[0] || std::snprintf(out, MEBO_PATH_MAX, "%s/%4d%02d%02d_%02d%02d%02d_%s%s", folder, now.year,
                                    now.month, now.day, now.hour, now.minute, now.second, base,
                                    extension) >= MEBO_PATH_MAX)
        out[0] = 0;
}

// Copies up to BACKUP_COPY_MAX bytes of the file: 0, or 1 when it could not
// be read or the copy not written whole, logged with the cause.
static int copy_file_start(const char *from, const char *to) {
    cfile *in = mebo_fopen(from, "rb");
    uint8_t *bytes = in ? (uint8_t *)mebo_malloc(BACKUP_COPY_MAX) : nullptr;
    int size = bytes ? mebo_fread(bytes, 1, BACKUP_COPY_MAX, in) : -1;
    if (in) mebo_fclose(in);
    // The backup is the player's own file, whatever folder the cart's
    // files are bound to.
    mebo_files_inside own(nullptr);
    int result = size >= 0 ? write_allowance_write(to, WRITE_REPLACE, size, put_bytes(bytes, size)) : WRITE_FAILED;
    int error = errno;
    mebo_free(bytes);
    if (size < 0)
        mebo_debug_refused("save_backup: could not write %s: could not read %s", to, from);
    else if (result != WRITE_DONE)
        mebo_debug_refused("save_backup: could not write %s: %s", to, write_result_cause(result, error));
    return result != WRITE_DONE ? 1 : 0;
}

int save_backup(const char *path, int copy) {
    char target[MEBO_PATH_MAX];
    backup_filename(path, target);
    int result = 1;
    // Only a cart's call or a command makes a backup: it counts against
    // what the run may write. Its writers log a failure with its cause.
    if (target[0] && copy) {
        result = copy_file_start(path, target);
    } else if (vemox_cart *cart = target[0] ? working_cart() : nullptr) {
        if (cart_hooks.code_from_tabs) cart_hooks.code_from_tabs();
        mebo_files_inside own(nullptr);
        result = write_cart_file(cart, target, "save_backup");
    } else {
        mebo_debug_refused("save_backup: could not write %s", target[0] ? target : "(no name)");
    }
    return result != 0 ? 1 : 0;
}

// ---- quick save ---------------------------------------------------------------

// The folder as the console shows it: inside the root folder from its final
// '/' on, and without the current folder.
static const char *short_folder(const char *folder) {
    const char *root_path = wcart.root_path ? wcart.root_path : "";
    const char *current_path = wcart.current_path ? wcart.current_path : "";
    size_t root = std::strlen(root_path);
    if (root == 0 || std::strncmp(folder, root_path, root) != 0) return folder;
    folder += root - 1;
    size_t current = std::strlen(current_path);
    if (folder[0] == '/' && std::strncmp(folder + 1, current_path, current) == 0) folder += 1 + current;
    return folder;
}

int working_cart_from_web() {
    if (!wcart.working_filename[0]) return 0;
    char bbs[MEBO_PATH_MAX];
    mebo_appdata_path("bbs", bbs);
    return bbs[0] && std::strstr(wcart.working_filename, bbs);
}

void do_quick_save(int prompt) {
    if (!wcart.working_filename[0]) {
        if (prompt)
            cart_print("please speficy a filename", 6);
        else
            cart_message("*** no filename. not saved! ***", MESSAGE_MS);
        return;
    }
    if (working_cart_from_web()) {
        if (prompt)
            cart_print("can not overwrite bbs cart", 6);
        else
            cart_message("* can not overwrite bbs cart! *", MESSAGE_MS);
        return;
    }
    char name[VEMOX_PATH_SIZE];
    std::snprintf(name, sizeof name, "%s", wcart.working_filename);
    if (save_working_cart(name) != 0) {
        if (prompt)
            cart_print("save failed", 6);
        else
            cart_message("** save failed **", MESSAGE_MS);
        return;
    }
    char folder[MEBO_PATH_MAX], base[MEBO_PATH_MAX], extension[MEBO_PATH_MAX];
    mebo_split_filename(wcart.working_filename, folder, base, extension);
    char line[3 * MEBO_PATH_MAX + 16];
    if (prompt) {
        std::snprintf(line, sizeof line, "saved %s%s%s", short_folder(folder), base, extension);
        cart_print(line, 6);
    } else {
        std::snprintf(line, sizeof line, "saved %s%s", base, extension);
        cart_message(line, 1000);
    }
}

// ---- external changes ---------------------------------------------------------

// The working cart's file as read now, brought up to date, when it changed
// outside; null when it did not or cannot be read (*unreadable then set).
static vemox_cart *read_external_change(bool *unreadable = nullptr) {
    if (!wcart.working_filename[0]) return nullptr;
    wcart.cart_load_error = 0;  // only this read's reason counts
    vemox_cart *file_cart = load_vemox_cart_any_format(wcart.working_filename);
    // A cart without a file of its own goes by its sandboxed cstore name.
    const char *base = std::strrchr(wcart.working_filename, '/');
    if (unreadable) *unreadable = !file_cart && std::strncmp(base ? base + 1 : wcart.working_filename, "__", 2) != 0;
    if (!file_cart) return nullptr;
    if (!file_cart->legacy_applied) apply_legacy_changes(file_cart);
    sync_shared_data_on_load(file_cart);
    char file_hash[CART_HASH_SIZE], working_hash[CART_HASH_SIZE];
    hash_cart(file_cart, file_hash);
    hash_cart(working_cart(), working_hash);
    bool changed = std::strcmp(file_hash, working_hash) != 0 && std::strcmp(file_hash, wcart.saved_hash) != 0 &&
                   std::strcmp(file_hash, wcart.loaded_hash) != 0;
    if (changed) return file_cart;
    mebo_destroy_vemox_cart(file_cart);
    return nullptr;
}

int detect_external_changes() {
    vemox_cart *file_cart = read_external_change();
    int changed = file_cart ? 1 : 0;
    mebo_destroy_vemox_cart(file_cart);
    return changed;
}

// The working cart's file no longer loads: said as a failed load at start
// is, on standard error and in the log, and in the message bar over the
// cart, which restarts from memory: there by the file's name alone, cut
// where it would push the reason out of the bar.
static void tell_failed_reload() {
    const char *reason = cart_load_reason(wcart.working_filename);
    tell_load_failure(wcart.working_filename, reason);
    const char *slash = std::strrchr(wcart.working_filename, '/');
    const char *name = slash ? slash + 1 : wcart.working_filename;
    cart_message_naming("could not load ", name, (std::string(": ") + reason).c_str(), 2000);
}

void do_quick_load() {
    bool unreadable = false;
    vemox_cart *file_cart = read_external_change(&unreadable);
    if (unreadable) tell_failed_reload();
    if (!file_cart) return;
    cart_message("loaded external changes", 1000);
    char name[VEMOX_PATH_SIZE];
    std::snprintf(name, sizeof name, "%s", wcart.working_filename);
    prepare_loaded_cart(file_cart, name);
}

int detect_unsaved_changes() { return 0; }

int unsaved_changes_confirmation() { return 0; }

void debug_pattern_dat(const char *label) {
    const vemox_cart *cart = working_cart();
    const shared_int *c = cart ? cart->music[0] : nullptr;
    std::printf("channels [%20s] t:%d :: %d %d %d %d\n", label ? label : "", mebo_get_time(), c ? c[0].load() : 0,
                c ? c[1].load() : 0, c ? c[2].load() : 0, c ? c[3].load() : 0);
}
