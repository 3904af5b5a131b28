// Cart data: the numbers a cart keeps between runs (cartdata, dget, dset).
#include "console/cdata.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "console/api_args.h"
#include "console/cdata_writer.h"
#include "console/runtime_error.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/p_common.h"

namespace {

// Bytes of a file the reader looks at, and hexadecimal digits it keeps.
constexpr int READ_LIMIT = 1024;
constexpr int DIGITS_KEPT = CDATA_WORDS * 8;

bool cdata_open() { return pstate.cdata_id[0] != 0; }

bool running_cart() { return pstate.mode == VEMOX_MODE_RUNNING && pstate.running; }

// The file of the open id: 0 when the name does not fit.
bool cdata_file_name(char *out, int size) {
    return std::snprintf(out, size, "%s%s.vxd.txt", pstate.cdata_path, pstate.cdata_id) < size;
}

// What the open id's file holds, as read or last handed to the writer
// (empty path: not known): saving the same text again writes nothing, so
// that a cart loading itself over and over does not rewrite its file.
struct cdata_file_record {
    std::string path, text;
};
cdata_file_record cdata_file;

int hex_value(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Garbage between the digits is skipped; a short file leaves the last
// words 0, and a word cut short is made of the digits there are.
void read_words(const std::string &text) {
    int digits[DIGITS_KEPT];
    int kept = 0;
    for (size_t i = 0; i < text.size() && kept < DIGITS_KEPT; i++)
        if (hex_value((unsigned char)text[i]) >= 0) digits[kept++] = hex_value((unsigned char)text[i]);
    for (int k = 0; k < CDATA_WORDS && 8 * k < kept; k++) {
        uint32_t word = 0;
        for (int d = 8 * k; d < 8 * k + 8 && d < kept; d++) word = word << 4 | (uint32_t)digits[d];
        pstate.cdata_words[k] = (int)word;
    }
}

// The first bytes of the file, or false when there is none to read in the
// folder: a link in it must not show the cart another file's digits.
bool read_file(const char *path, std::string *text) {
    cfile *f = mebo_fopen_inside(path, "rb", pstate.cdata_path);
    if (!f) return false;
    char bytes[READ_LIMIT];
    int length = mebo_fread(bytes, 1, READ_LIMIT, f);
    mebo_fclose(f);
    text->assign(bytes, (size_t)(length > 0 ? length : 0));
    return true;
}

std::string words_text() {
    char text[CDATA_FILE_SIZE + 1];
    int at = 0;
    for (int k = 0; k < CDATA_WORDS; k++)
        at += std::snprintf(text + at, sizeof text - at, (k & 7) == 7 ? "%08x\n" : "%08x",
                            (unsigned)pstate.cdata_words[k]);
    return std::string(text, CDATA_FILE_SIZE);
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

// A character as a cart's code would write it in quotes: 'A', '\'',
// '\\', or '\0' by its number when it does not print.
std::string quoted_char(unsigned char c) {
    if (c == '\'' || c == '\\') return std::string("'\\") + (char)c + "'";
    if (c >= 0x20 && c < 0x7f) return std::string("'") + (char)c + "'";
    return "'\\" + std::to_string(c) + "'";
}

}  // namespace

bool is_legal_cdata_cart_label_char(int c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

void reset_cdata() {
    pstate.cdata_id[0] = 0;
    pstate.cdata_unkept = 0;
    std::memset(pstate.cdata_words, 0, sizeof pstate.cdata_words);
    pstate.cdata_dirty = 0;
}

int load_cdata(const char *id, size_t length) {
    if (!id) return 3;
    if (!running_cart()) return 1;
    if (cdata_open()) {
        vemox_runtime_error("cartdata() can only be called once");
        return 2;
    }
    if (length == 0 || length > CDATA_ID_MAX) {
        vemox_runtime_error("cart data id too long");
        return 2;
    }
    for (size_t i = 0; i < length; i++)
        if (!is_legal_cdata_cart_label_char((unsigned char)id[i])) {
            vemox_runtime_error(("cart data id: bad char " + quoted_char((unsigned char)id[i])).c_str());
            return 2;
        }
    std::memcpy(pstate.cdata_id, id, length);
    pstate.cdata_id[length] = 0;
    std::memset(pstate.cdata_words, 0, sizeof pstate.cdata_words);
    cdata_file = {};
    char path[MEBO_PATH_MAX];
    if (!cdata_file_name(path, sizeof path)) return 1;
    // A text still waiting to be written is what the file is about to hold.
    std::string text;
    if (cdata_writer_pending(path, &text) || read_file(path, &text)) {
        cdata_file = {path, text};
        read_words(text);
        return 0;
    }
    // A new id: a file is made for it, unless the program made its share.
    if (mebo_file_size(path) >= 0) return 1;
    if (pstate.cdata_new_ids < CDATA_NEW_IDS_MAX) {
        pstate.cdata_new_ids++;
    } else {
        pstate.cdata_unkept = 1;
        once_notice_log(&pstate.cdata_new_ids_told,
                        "cartdata: more than %d new ids in this program: \"%s\" and the new ids after it are "
                        "not kept\n",
                        CDATA_NEW_IDS_MAX, id);
    }
    return 1;
}

void cdata_program_starts() {
    pstate.cdata_new_ids = 0;
    once_notice_reset(&pstate.cdata_new_ids_told);
}

int save_cdata() {
    if (!running_cart() || !cdata_open()) {
        pstate.cdata_dirty = 0;
        return 0;
    }
    cdata_hear_of_writes();
    char path[MEBO_PATH_MAX];
    if (pstate.cdata_unkept) {
        pstate.cdata_dirty = 0;  // never written: nothing to try again
        return 1;
    }
    if (!cdata_file_name(path, sizeof path)) return 1;
    std::string text = words_text();
    // A change made after this is the next save's.
    pstate.cdata_dirty = 0;
    if (cdata_file.path == path && cdata_file.text == text) return 0;
    cdata_writer_put(path, pstate.cdata_path, text);
    cdata_file = {path, text};
    return 0;
}

int cdata_hear_of_writes() {
    std::vector<cdata_write_failure> failures = cdata_writer_take_failures();
    for (const cdata_write_failure &failure : failures) {
        mebo_debug_refused("save_cdata: could not write %s: %s", failure.path.c_str(),
                         mebo_file_error_text(failure.error));
        // Written again at the next save.
        if (failure.path != cdata_file.path) continue;
        cdata_file = {};
        pstate.cdata_dirty = 1;
    }
    return (int)failures.size();
}

int cdata_wait_writes() {
    cdata_writer_wait();
    return cdata_hear_of_writes() ? 1 : 0;
}

int vx_cartdata(lua_State *L) {
    if (lua_gettop(L) < 1) return 0;
    int type = lua_type(L, 1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return 0;
    // A zero byte is a bad character, not the end of the id.
    size_t length = 0;
    const char *id = lua_tolstring(L, 1, &length);
    lua_charge_bytes(length);
    lua_pushboolean(L, load_cdata(id, length) == 0);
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
