#include "cart/working.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "cart/cart.h"
#include "cart/cstore.h"
#include "cart/hooks.h"
#include "cart/image.h"
#include "cart/png.h"
#include "cart/text.h"
#include "cart/working_state.h"
#include "framework/disk.h"
#include "framework/glyph_escape.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/podfile.h"

working_cart_state wcart;
pitem_entry pitem[PITEM_MAX];
int pitems = 1;

vemox_cart *working_cart() { return pitem[0].cart; }

void reset_working_file() {
    wcart.working_filename[0] = wcart.loaded_hash[0] = wcart.saved_hash[0] = 0;
    wcart.last_cart_path[0] = 0;
    wcart.busy_ticks = wcart.cart_swap_cooldown = wcart.cart_load_error = 0;
}

// The pod in data.pod's stream `item`, read into the field when it is empty.
static cpod *data_pod_item_pod(cpod *&pod, int item) {
    if (pod || !wcart.data_pod) return pod;
    cfile *f = static_cast<cfile *>(cpod_get_item(wcart.data_pod, item, CPOD_STREAM));
    if (!f) return nullptr;
    f->position = 0;
    pod = mebo_load_pod_file("", f);
    return pod;
}

cpod *resource_pod() { return data_pod_item_pod(wcart.resource_pod, 1); }
cpod *font_pod() { return data_pod_item_pod(wcart.font_pod, 2); }

void replace_data_pod(cpod *pod) {
    mebo_destroy_pod(wcart.font_pod);
    mebo_destroy_pod(wcart.resource_pod);
    if (wcart.data_pod != pod) mebo_destroy_pod(wcart.data_pod);
    wcart.data_pod = pod;
    wcart.resource_pod = wcart.font_pod = nullptr;
}

// ---- recognising a cart file ---------------------------------------------

vemox_cart *load_vemox_cart_any_format(const char *path) {
    if (!path) return nullptr;
    vemox_cart *cart = load_vemox_cart_png(path);
    if (!cart) cart = mebo_load_vemox_cart(path);
    if (!cart) cart = load_vemox_cart_raw(path);
    if (!cart && std::strstr(path, ".lua")) cart = load_vemox_cart_lua(path);
    return cart;
}

void inject_vx_extention(const char *name, char *dest) {
    char folder[MEBO_PATH_MAX], base[MEBO_PATH_MAX], extension[MEBO_PATH_MAX];
    mebo_split_filename(name, folder, base, extension);
    int n;
    if (std::strstr(name, ".vx"))
        n = std::snprintf(dest, MEBO_PATH_MAX, "%s", name);
    else if (std::strstr(extension, ".png"))
        n = std::snprintf(dest, MEBO_PATH_MAX, "%s%s.vx%s", folder, base, extension);
    else
        n = std::snprintf(dest, MEBO_PATH_MAX, "%s%s%s.vx", folder, base, extension);
    // A name that does not fit is no name.
    if (n >= MEBO_PATH_MAX) dest[0] = 0;
}

// A future version stops the search for other names.
static bool future_version_refused() {
    return wcart.cart_load_error == TEXT_CART_FUTURE || wcart.png_load_error == PNG_LOAD_FUTURE;
}

// out (MEBO_PATH_MAX bytes) = name + ".png"; empty for an empty name or
// one that would not fit.
static void with_png_appended(const char *name, char *out) {
    if (!name[0] || std::snprintf(out, MEBO_PATH_MAX, "%s.png", name) >= MEBO_PATH_MAX) out[0] = 0;
}

// ---- why a load failed ----------------------------------------------------

static const char *const CART_NOT_OPENED = "could not open file";

static bool name_ends_with(const char *path, const char *ending) {
    size_t length = std::strlen(path), n = std::strlen(ending);
    return length >= n && strcasecmp(path + length - n, ending) == 0;
}

// The refusal of a file too big for the form its name gives: a picture, or
// a 32 KiB image. Null when the name gives neither, or the size fits.
static const char *too_big_for_its_name(const char *path, long long size) {
    if (name_ends_with(path, ".png") && size > CART_FILE_MAX) return png_load_error_text(PNG_LOAD_TOO_BIG);
    if (name_ends_with(path, ".bin") && size > CART_32K_SIZE) return "binary cart larger than 32 KiB refused";
    return nullptr;
}

// The reason for a file that is there, or null when there is no such file
// on disk or on the virtual disk.
static const char *reason_for_existing_file(const char *path) {
    if (!path || !path[0]) return "no file name";
    if (std::strlen(path) >= (size_t)VEMOX_PATH_SIZE) return "file name too long";
    struct stat st;
    bool on_disk = stat(path, &st) == 0;
    if (on_disk && S_ISDIR(st.st_mode)) return "a folder, not a file";
    if (on_disk && !S_ISREG(st.st_mode)) return "not a regular file";
    cfile *f = mebo_fopen(path, "rb");
    if (!f) return on_disk ? "file could not be read" : nullptr;
    unsigned char head[8] = {};
    int got = mebo_fread(head, 1, sizeof head, f);
    long long size = on_disk ? (long long)st.st_size : f->size;
    mebo_fclose(f);
    if (size == 0) return "empty file";
    static const unsigned char png_signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (got == (int)sizeof head && std::memcmp(head, png_signature, sizeof head) == 0)
        return png_load_error_text(wcart.png_load_error);
    // A file the text reader refused by its size alone, or read as no text
    // cart, is of the form its name gives.
    int text_error = wcart.cart_load_error;
    if (text_error == TEXT_CART_NO_ERROR || text_error == TEXT_CART_TOO_BIG)
        if (const char *reason = too_big_for_its_name(path, size)) return reason;
    if (text_error != TEXT_CART_NO_ERROR) return text_cart_error_text(text_error);
    if (size == CART_32K_SIZE) return "32 KiB image without readable compressed code";
    return "not a cart file";
}

const char *cart_load_reason(const char *path) {
    const char *reason = reason_for_existing_file(path);
    return reason ? reason : CART_NOT_OPENED;
}

void log_load_failure(const char *name, const char *reason) {
    mebo_debug_error("could not load %s", name);
    mebo_debug_error("%s", reason);
}

void tell_load_failure(const char *name, const char *reason) {
    mebo_write_text(stderr, "could not load %s\n%s\n", name, reason);
    log_load_failure(name, reason);
}

// Tries one name; on failure keeps the reason of the first name that is
// there, as the readers left it.
static vemox_cart *try_name(const char *name, const char **reason) {
    vemox_cart *cart = load_vemox_cart_any_format(name);
    if (!cart && !*reason) *reason = reason_for_existing_file(name);
    return cart;
}

static int load_failed(const char *reason) {
    wcart.load_failure = reason ? reason : CART_NOT_OPENED;
    return 1;
}

int load_working_cart(const char *path) {
    // An empty name (also what a path too long to resolve becomes) would
    // find the name variants of nothing, such as ".vx"; a long one would be
    // cut to another file's name.
    if (!path || !path[0] || std::strlen(path) >= (size_t)VEMOX_PATH_SIZE) return load_failed(cart_load_reason(path));
    // Only a text read of this load reports why it failed: a future version
    // stops the name variants, and a missing variant leaves the reason.
    wcart.cart_load_error = 0;
    wcart.load_failure = nullptr;
    const char *reason = nullptr;
    vemox_cart *cart = try_name(path, &reason);
    if (cart) {
        prepare_loaded_cart(cart, path);
        return 0;
    }
    char names[3][MEBO_PATH_MAX];
    inject_vx_extention(path, names[0]);
    with_png_appended(names[0], names[1]);
    with_png_appended(path, names[2]);
    for (const char *name : names) {
        if (future_version_refused()) return load_failed(reason);
        if (!name[0]) continue;  // too long to be a file name
        cart = try_name(name, &reason);
        if (cart) {
            prepare_loaded_cart(cart, name);
            return 0;
        }
    }
    return load_failed(reason);
}

// ---- installing -----------------------------------------------------------

int lay_cstore_patch(vemox_cart *cart, const char *patch_name) {
    // The patch read must not leave its outcome for the caller's load.
    int load_error = wcart.cart_load_error;
    vemox_cart *patch = mebo_load_vemox_cart(patch_name);
    wcart.cart_load_error = load_error;
    if (!patch) return 0;
    for (int a = 0; a < CART_IMAGE_SIZE; a++)
        if (patch->change_mask[a >> 3] & (1 << (a & 7))) cart_image_write(cart, a, cart_image_read(patch, a));
    mebo_destroy_vemox_cart(patch);
    return 1;
}

static void apply_sandboxed_patch(vemox_cart *cart, const char *patch_name) {
    mebo_debugf("prepare_loaded_cart: looking for sandboxed cart patch: %s\n", patch_name);
    mebo_debug(lay_cstore_patch(cart, patch_name) ? "  found\n" : "  not found\n");
}

void prepare_loaded_cart(vemox_cart *cart, const char *name) {
    if (!cart) return;
    // The name may be a field that the installation rewrites.
    char working_name[VEMOX_PATH_SIZE] = {};
    if (name) std::snprintf(working_name, sizeof working_name, "%s", name);

    if (pitem[0].cart != cart) mebo_destroy_vemox_cart(pitem[0].cart);
    pitem[0].cart = cart;
    if (!cart->legacy_applied) apply_legacy_changes(cart);
    sync_shared_data_on_load(cart);
    hash_cart(cart, wcart.loaded_hash);

    if (cart_hooks.code_to_tabs) cart_hooks.code_to_tabs();
    if (cart_hooks.code_from_tabs) cart_hooks.code_from_tabs();
    hash_cart(cart, wcart.saved_hash);

    const char *patch_name = get_sandboxed_cstore_filename(wcart.saved_hash);
    std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", name ? working_name : patch_name);
    apply_sandboxed_patch(cart, patch_name);

    if (cart_hooks.installed) cart_hooks.installed();
}

// ---- legacy fix-ups ------------------------------------------------------

const char *const legacy_api_marker = "print(\"cave of echoes\",34,60,7)";

const char *const legacy_api_text =
    "--------------------------------\n"
    "-- legacy 0.1.1 api injected\n"
    "--------------------------------\n"
    "function _validate(c) if c._num==nil then local i=0 while c[i+1]~=nil do i=i+1 end "
    "c._num=i c._max=i c._min=i+1 c._ci=i end end "
    "function foreach(c,f) if c==nil then return end _validate(c) if c._max==nil then return end "
    "for i=1,c._max do if c[i]~=nil then c._ci=i f(c[i]) end end end "
    "function all(c) if c==nil then return function() end end _validate(c) local i=0 "
    "return function() i=i+1 while c[i]==nil and i<c._max do i=i+1 end "
    "if c[i]~=nil then c._ci=i return c[i] end end end "
    "function add(c,v) if c==nil then return end _validate(c) local j=c._min "
    "while j<=c._max and c[j]~=nil do j=j+1 end c[j]=v if j>c._max then c._max=j end "
    "c._min=j+1 c._num=c._num+1 return v end "
    "function count(c) if c==nil then return 0 end _validate(c) return c._num end "
    "function del(c,v) if c==nil or v==nil then return end _validate(c) "
    "if c._ci~=nil and c[c._ci]==v then c[c._ci]=nil if c._ci<c._min then c._min=c._ci end "
    "c._num=c._num-1 return end "
    "for j=1,c._max do if c[j]==v then c[j]=nil if j<c._min then c._min=j end c._num=c._num-1 return end end "
    "while c._max>1 and c[c._max]==nil do c._max=c._max-1 end end "
    "nd=0\n"
    "--------------------------------\n"
    "\n";

static bool channel_in_use(int value) { return value >= 0 && value <= 63; }

static bool channel_loops(const vemox_cart *cart, int value) {
    return cart->sfx[value].loop_start < cart->sfx[value].loop_end;
}

static int channel_length(const vemox_cart *cart, int value) {
    int speed = cart->sfx[value].speed;
    return (speed < 1 ? 1 : speed) * 32;
}

// Early players timed a pattern by channel 0; its longest non-looping
// channel is moved there.
static void swap_pattern_channels(vemox_cart *cart, int p) {
    shared_int *channel = cart->music[p];
    int first_length = -1, longest = -1;
    for (int c = 0; c < 4; c++) {
        if (!channel_in_use(channel[c])) continue;
        int length = channel_length(cart, channel[c]);
        if (first_length < 0 && !channel_loops(cart, channel[c])) first_length = length;
        if (length > longest) longest = length;
    }
    if (first_length < 0 || first_length == longest) return;
    auto qualifies = [&](int c) {
        return channel_in_use(channel[c]) && !channel_loops(cart, channel[c]) &&
               channel_length(cart, channel[c]) == longest;
    };
    if (qualifies(0)) return;
    for (int c = 1; c < 4; c++) {
        if (!qualifies(c)) continue;
        char line[64];
        std::snprintf(line, sizeof line, "legacy: pat %d swap chan: %d %d", p, 0, c);
        cart_print(line, 6);
        int value = channel[0];
        channel[0] = channel[c];
        channel[c] = value;
        return;
    }
}

static void inject_legacy_api(vemox_cart *cart) {
    size_t prefix = std::strlen(legacy_api_text);
    size_t code = std::strlen(cart->code);
    if (prefix + code > (size_t)CART_CODE_MAX) code = (size_t)CART_CODE_MAX - prefix;
    std::memmove(cart->code + prefix, cart->code, code);
    std::memcpy(cart->code, legacy_api_text, prefix);
    cart->code[prefix + code] = 0;
    cart_print("legacy: 0.1.1 api injected", 6);
}

void apply_legacy_changes(vemox_cart *cart) {
    if (!cart) return;
    cart->legacy_applied = 1;
    const int v = cart->version;
    if (v >= 19 && v <= 23 && std::strstr(cart->code, "@@")) cart_message("warning: possible deprecated @@", 3000);
    if (v <= 4) {
        for (int p = 0; p < 64; p++) swap_pattern_channels(cart, p);
        for (sfx_record &s : cart->sfx)
            for (sfx_note &n : s.notes)
                if (n.waveform == 6 && n.volume > 5) n.volume = 5;
        if (std::strstr(cart->code, legacy_api_marker)) inject_legacy_api(cart);
    }
    if (v <= 10) {
        // Slides at volume 0 were silent before; they are kept only by carts
        // that show a newer player's features.
        int newer = 0;
        for (const sfx_record &s : cart->sfx) {
            newer += (s.mode > 1) + (s.loop_start > 63) + (s.loop_end > 63);
            for (const sfx_note &n : s.notes) newer += n.custom != 0;
        }
        if (newer == 0)
            for (sfx_record &s : cart->sfx)
                for (sfx_note &n : s.notes)
                    if (n.effect == 1 && n.volume == 0) n.effect = 0;
    }
}

// ---- .lua import ---------------------------------------------------------

// What the cut to LUA_IMPORT_CODE_MAX characters would drop, when that is
// more than line breaks: then the code does not fit, and none of it loads.
static bool lua_code_too_long(const char *code, int length) {
    for (int i = LUA_IMPORT_CODE_MAX; i < length; i++)
        if (code[i] != '\n') return true;
    return false;
}

vemox_cart *load_vemox_cart_lua(const char *path) {
    cfile *f = path ? mebo_fopen(path, "rb") : nullptr;
    if (!f) return nullptr;
    vemox_cart *cart = mebo_create_vemox_cart();
    // One byte more than the import takes, so that a longer file shows itself.
    uint8_t *bytes = (uint8_t *)mebo_malloc(LUA_IMPORT_MAX + 1);
    // Each unit of w bytes writes at most 2 + 2w characters: three per byte.
    char *text = (char *)mebo_malloc(3 * LUA_IMPORT_MAX + 2);
    if (!cart || !bytes || !text) {
        mebo_fclose(f);
        mebo_free(bytes);
        mebo_free(text);
        mebo_destroy_vemox_cart(cart);
        return nullptr;
    }
    int size = mebo_fread(bytes, 1, LUA_IMPORT_MAX + 1, f);
    mebo_fclose(f);
    if (size < 0) size = 0;
    int error = TEXT_CART_NO_ERROR;
    if (size > LUA_IMPORT_MAX) {
        error = LUA_IMPORT_TOO_BIG;
        size = 0;
    }

    auto at = [&](int i) { return i < size ? bytes[i] : 0; };
    int start = 0, unit = 1, big_endian = 0;
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF) {
        start = 3;
    } else if (at(0) == 0xFE && at(1) == 0xFF && (at(2) || at(3))) {
        start = 2, unit = 2, big_endian = 1;
    } else if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0 && at(3) == 0) {
        start = 4, unit = 4;
    } else if (at(0) == 0xFF && at(1) == 0xFE) {
        start = 2, unit = 2;
    } else if (at(0) == 0 && at(1) == 0 && at(2) == 0xFE && at(3) == 0xFF) {
        start = 4, unit = 4, big_endian = 1;
    }
    if (size < start) start = size;

    int length = 0;
    static const char digits[] = "0123456789abcdef";
    for (int i = start; i + unit <= size; i += unit) {
        const uint8_t *u = bytes + i;
        int low = big_endian ? unit - 1 : 0;
        bool wide = false;
        for (int k = 0; k < unit; k++) wide = wide || (k != low && u[k] != 0);
        if (wide) {
            text[length++] = '_';
            text[length++] = 'x';
            for (int k = 0; k < unit; k++) {
                text[length++] = digits[u[k] >> 4];
                text[length++] = digits[u[k] & 15];
            }
        } else if (u[low] != '\r') {
            text[length++] = (char)u[low];
        }
    }
    text[length++] = '\n';
    text[length] = 0;

    // Glyphs take one byte each: the text is never longer for it.
    length = glyph_unescape_bounded(text, text, length + 1);
    if (error == TEXT_CART_NO_ERROR && lua_code_too_long(text, length)) error = LUA_IMPORT_CODE_TOO_LONG;
    // The import's verdict replaces the text reader's: the file is plain text.
    wcart.cart_load_error = error;
    if (error == TEXT_CART_NO_ERROR) {
        int n = length < LUA_IMPORT_CODE_MAX ? length : LUA_IMPORT_CODE_MAX;
        std::memcpy(cart->code, text, (size_t)n);
        cart->code[n++] = '\n';
        cart->code[n] = 0;
    } else {
        mebo_destroy_vemox_cart(cart);
        cart = nullptr;
    }
    mebo_free(bytes);
    mebo_free(text);
    return cart;
}
