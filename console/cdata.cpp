#include "console/cdata.h"

#include <cstdio>
#include <cstring>

#include "console/api_args.h"
#include "console/runtime_error.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/streamcheck.h"
#include "framework/write_allowance.h"

namespace {

// Bytes of a file the reader looks at, and hexadecimal digits it keeps.
constexpr int READ_LIMIT = 1024;
constexpr int DIGITS_KEPT = CDATA_WORDS * 8;

bool cdata_open() { return pstate.cdata_id[0] != 0; }

bool running_cart() { return pstate.mode == VEMOX_MODE_RUNNING && pstate.running; }

// The file of the open id: 0 when the name does not fit.
bool cdata_file_name(char *out, int size, const char *suffix) {
    return std::snprintf(out, size, "%s%s.vxd.txt%s", pstate.cdata_path, pstate.cdata_id, suffix) < size;
}

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Garbage between the digits is skipped; a short file leaves the last
// words 0, and a word cut short is made of the digits there are.
void read_words(cfile *f) {
    unsigned char text[READ_LIMIT];
    int length = mebo_fread(text, 1, READ_LIMIT, f);
    int digits[DIGITS_KEPT];
    int kept = 0;
    for (int i = 0; i < length && kept < DIGITS_KEPT; i++)
        if (hex_value(text[i]) >= 0) digits[kept++] = hex_value(text[i]);
    for (int k = 0; k < CDATA_WORDS && 8 * k < kept; k++) {
        uint32_t word = 0;
        for (int d = 8 * k; d < 8 * k + 8 && d < kept; d++) word = word << 4 | (uint32_t)digits[d];
        pstate.cdata_words[k] = (int)word;
    }
}

bool write_file(const char *path) {
    char text[CDATA_FILE_SIZE + 1];
    int at = 0;
    for (int k = 0; k < CDATA_WORDS; k++)
        at += std::snprintf(text + at, sizeof text - at, (k & 7) == 7 ? "%08x\n" : "%08x",
                            (unsigned)pstate.cdata_words[k]);
    // Written whole beside the old file, which stays as it was if the write fails.
    return mebo_replace_file(path, [&](cfile *f) {
               checked_writer w = {f, false};
               checked_put(w, text, CDATA_FILE_SIZE);
               return !w.failed;
           }) == 0;
}

// Cart data may be used once an id is open, or by a running cart whose
// file name gave it a cart id (kept in memory only).
bool cdata_usable(const char *function) {
    if (cdata_open() || (pstate.cart_id[0] && pstate.running)) return true;
    char message[64];
    std::snprintf(message, sizeof message, "** %s called before cartdata()", function);
    vemox_runtime_error(message);  // also makes the script yield
    return false;
}

}  // namespace

bool is_legal_cdata_cart_label_char(int c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

void reset_cdata() {
    pstate.cdata_id[0] = 0;
    std::memset(pstate.cdata_words, 0, sizeof pstate.cdata_words);
    pstate.cdata_dirty = 0;
}

int load_cdata(const char *id) {
    if (!id) return 3;
    if (!running_cart()) return 1;
    if (cdata_open()) {
        vemox_runtime_error("cartdata() can only be called once");
        return 2;
    }
    size_t length = std::strlen(id);
    if (length == 0 || length > CDATA_ID_MAX) {
        vemox_runtime_error("cart data id too long");
        return 2;
    }
    for (size_t i = 0; i < length; i++)
        if (!is_legal_cdata_cart_label_char((unsigned char)id[i])) {
            vemox_runtime_error("cart data id: bad char");
            return 2;
        }
    std::memcpy(pstate.cdata_id, id, length + 1);
    std::memset(pstate.cdata_words, 0, sizeof pstate.cdata_words);
    char path[MEBO_PATH_MAX];
    if (!cdata_file_name(path, sizeof path, "")) return 1;
    // A link in the folder must not show the cart another file's digits.
    cfile *f = mebo_path_really_inside(path, pstate.cdata_path) ? mebo_fopen(path, "rb") : nullptr;
    if (!f) return 1;
    read_words(f);
    mebo_fclose(f);
    return 0;
}

int save_cdata() {
    if (!running_cart() || !cdata_open()) {
        pstate.cdata_dirty = 0;
        return 0;
    }
    char path[MEBO_PATH_MAX], temporary[MEBO_PATH_MAX];
    if (!cdata_file_name(path, sizeof path, "") || !cdata_file_name(temporary, sizeof temporary, ".new")) return 1;
    // A file of the same size replaces the old one whatever the run wrote
    // before; only a new file may be refused.
    write_mark before;
    if (!write_allowance_allows_write(path, CDATA_FILE_SIZE, false, &before)) {
        pstate.cdata_dirty = 1;
        return 1;
    }
    // The dirty flag is cleared before writing: a change made meanwhile is
    // not lost, and a failure sets it again.
    pstate.cdata_dirty = 0;
    // The new file (written as the temporary first) replaces the old one,
    // link or not, and is never written through a link.
    // A run without a window starts without the folder: its first save makes
    // it.
    bool written = mebo_path_writable_inside(temporary, pstate.cdata_path) &&
                   (write_file(path) || (mebo_mkdir(pstate.cdata_path) == 0 && write_file(path)));
    if (!written) {
        pstate.cdata_dirty = 1;
        mebo_debug_error("save_cdata: could not write %s", path);
        return 1;
    }
    write_allowance_spend_write(path, before);
    return 0;
}

int vx_cartdata(lua_State *L) {
    if (lua_gettop(L) < 1) return 0;
    int type = lua_type(L, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return 0;
    // A zero byte is a bad character, not the end of the id.
    lua_pushboolean(L, load_cdata(arg_holds_zero_byte(L, 1) ? "\x01" : lua_tolstring(L, 1, nullptr)) == 0);
    return 1;
}

int vx_dget(lua_State *L) {
    if (!cdata_usable("dget")) return 0;
    int i = arg_int(L, 1);
    lua_pushnumber(L, i >= 0 && i < CDATA_WORDS ? pstate.cdata_words[i] : 0);
    return 1;
}

int vx_dset(lua_State *L) {
    if (!cdata_usable("dset")) return 0;
    int i = arg_int(L, 1);
    lua_Number v = arg_num(L, 2);
    if (i < 0 || i >= CDATA_WORDS) return 0;
    if (pstate.cdata_words[i] != v) pstate.cdata_dirty = 1;
    pstate.cdata_words[i] = v;
    return 0;
}
