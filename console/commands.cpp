#include "console/commands.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/clipcodes.h"
#include "cart/compress.h"
#include "cart/png.h"
#include "cart/save.h"
#include "cart/working.h"
#include "console/api_args.h"
#include "console/browser_link.h"
#include "console/host_work.h"
#include "console/include.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/run.h"
#include "console/runtime_error.h"
#include "console/shell_link.h"
#include "console/script_services.h"
#include "console/state.h"
#include "console/tabs.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/display_x.h"
#include "framework/gfx.h"
#include "framework/glyph_escape.h"
#include "framework/host_buffer.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "framework/write_allowance.h"
#include "lua/lcpu.h"
#include "lua/lcut.h"
#include "lua/ldo.h"
#include "lua/lmem.h"
#include "lua/token.h"

namespace {

constexpr int CODE_BUFFER = 0x20000;
constexpr int COMPRESS_BUFFER = 0x40000;
constexpr int TOKEN_LIMIT = 8192;
constexpr int CHAR_LIMIT = 65535;
constexpr int COMPRESSED_LIMIT = 0x3D00;
constexpr int LONGEST_NAME = 511;

const char *const acceptable_log_file_extensions[] = {".vxl", ".txt", ".obj", ".mtl", ".svg", ".pov",
                                                      ".sfd", ".csv", ".html", ".css", ".ppm", ""};

// The argument as text when it is a text or a number; null otherwise.
const char *arg_text(lua_State *L, int i) {
    if (lua_gettop(L) < i) return nullptr;
    int type = lua_type(L, i);
    return type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, i) : nullptr;
}

// The file name and extension of a path; no_extension when it has none.
std::string file_part(const char *path, const char *no_extension) {
    char name[MEBO_PATH_MAX], extension[MEBO_PATH_MAX];
    mebo_split_filename_ex(path, nullptr, name, extension, 1);
    return std::string(name) + (extension[0] ? extension : no_extension);
}

// The console's root folder, resolved, ending with '/' unless empty.
std::string resolved_root() {
    char root[MEBO_PATH_MAX];
    mebo_resolve_filename(pstate.root_path, root);
    std::string r = root;
    if (!r.empty() && r.back() != '/') r += '/';
    return r;
}

// Whether a resolved path lies in the resolved root (resolved_root) by
// its text, folder by folder.
bool text_inside_root(const char *resolved, const std::string &root) {
    // A root of "./": any relative path that does not climb out of it.
    if (root.empty())
        return resolved[0] != '/' && std::strncmp(resolved, "../", 3) != 0 && std::strcmp(resolved, "..") != 0;
    std::string r = resolved;
    if (!r.empty() && r.back() != '/') r += '/';
    return r.compare(0, root.size(), root) == 0;
}

// Why a path in or out of the root by its text was refused: out of it, or
// what the disk showed (errno).
const char *refusal_text(bool text_inside, int error) {
    return text_inside ? mebo_file_error_text(error) : "outside the root folder";
}

bool folder_lists_something(const char *folder) {
    cfind find;
    bool found = mebo_find_first(folder, "*", &find, MEBO_FIND_FILES | MEBO_FIND_FOLDERS) == 0;
    mebo_find_close(&find);
    return found;
}

// The folder a print log file must stay in: the root folder, or the
// desktop when the cart asked for it; null when the path lies in neither.
const char *log_folder(const char *path, bool desktop, char *desktop_folder) {
    size_t root = std::strlen(pstate.root_path);
    if (std::strncmp(path, pstate.root_path, root) == 0) return pstate.root_path;
    if (!desktop || !mebo_prefix_with_desktop_path("", desktop_folder)[0]) return nullptr;
    return std::strncmp(path, desktop_folder, std::strlen(desktop_folder)) == 0 ? desktop_folder : nullptr;
}

// Why a print log could not be written, as the cart is told: refused by the
// allowance or where it lies (a link out of its folder or a link loop, no
// regular file), or failed: the open, or the write (a full disk).
std::string log_failure(int written, int error) {
    if (written == WRITE_REFUSED) return std::string("printh: ") + WRITE_REFUSED_TEXT;
    if (error == EXDEV || error == ELOOP) return std::string("printh: log file ") + mebo_file_error_text(error);
    if (error == EPERM || error == ENXIO) return "printh: log file is no plain file";
    if (error == EISDIR || error == ENOTDIR) return "printh: bad log file name";
    // Past the size the system lets this program write (ulimit -f).
    if (error == EFBIG) return "printh: log file too big to write";
    if (error == ENOSPC || error == EDQUOT) return "printh: no space left on device";
    if (error == EIO) return "printh: input/output error";
    return "printh: could not open log file";
}

// ---- ls ----

// A listing open while a call that makes it may park: closed however the
// call ends, a parked run unwound too.
struct open_listing {
    cfind find{};
    ~open_listing() { mebo_find_close(&find); }
};

// The cart names of the cstore folder, for a cart's ls(). Each entry read
// costs the host a look at the file, paid as it goes: a long listing goes
// on in later slices once the budget is spent.
void push_cstore_names(lua_State *L) {
    host_work_charge(HOST_FOLDER_LISTED);
    char folder[MEBO_PATH_MAX];
    mebo_prefix_with_appdata_path("cstore/", folder);
    lua_newtable(L);
    open_listing listing;
    cfind &find = listing.find;
    int index = 1;
    for (int r = mebo_find_first(folder, "*", &find, MEBO_FIND_FILES | MEBO_FIND_FOLDERS); r == 0;
         r = mebo_find_next(&find)) {
        host_work_charge(HOST_ENTRY_LISTED);
        lua_cut_when_spent(L);
        if (!std::strstr(find.name, ".vx") || std::strchr(find.name, '~')) continue;
        spend_cpu(32);
        lua_pushstring(L, find.name);
        lua_rawseti(L, -2, index++);
    }
}

// ---- save ----

bool label_is_blank(const vemox_cart *cart) {
    const cbitmap *label = cart ? cart->label : nullptr;
    if (!label) return true;
    for (int y = 0; y < label->height; y++)
        for (int x = 0; x < label->width; x++)
            if (label->rows[y][x]) return false;
    return true;
}

void save_to_clipboard() {
    if (label_is_blank(working_cart())) {
        vemo_print_col("warning: label is blank", 9);
        vemo_print_col("run cart and ctrl-7 to capture", 10);
    }
    char png[MEBO_PATH_MAX], hex[MEBO_PATH_MAX];
    mebo_prefix_with_appdata_path("_clip.vx.png", png);
    mebo_prefix_with_appdata_path("_clip.vx.png.hex", hex);
    bool ok = save_vemox_cart_png(working_cart(), png) == 0 && convert_binary_file_to_hex(png, hex) == 0 &&
              mebo_load_clipboard_from_file(hex) == 0;
    vemo_print(ok ? "saved to clipboard" : "failed to save to clipboard");
}

}  // namespace

vemox_root_files_inside::vemox_root_files_inside()
    : root(resolved_root()), bound(root.empty() ? pstate.root_path : root.c_str()) {}

int vemox_path_inside_root(const char *path, char *below) {
    char resolved[MEBO_PATH_MAX];
    mebo_resolve_filename(path, resolved);
    std::string root = resolved_root();
    bool inside = text_inside_root(resolved, root);
    errno = 0;
    // A link inside the root may point anywhere: the disk decides, for the
    // path the caller goes on with.
    inside = inside && mebo_path_really_inside(resolved, root.empty() ? pstate.root_path : root.c_str());
    if (inside && below) {
        size_t cut = std::strlen(resolved) < root.size() ? std::strlen(resolved) : root.size();
        std::snprintf(below, MEBO_PATH_MAX, "%s", resolved + cut);
    }
    return inside ? 1 : 0;
}

int get_vxl_log_file_name(const char *name, char *out, int out_length, int to_desktop) {
    if (!name || !out || out_length < 1) return 1;
    if (std::strstr(name, "..") || name[0] == '/') return 1;
    for (const char *p = name; *p; p++) {
        char c = *p;
        bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' || c == '.' || c == '/' || c == '_';
        if (!ok) return 1;
    }
    char extension[MEBO_PATH_MAX];
    mebo_split_filename(name, nullptr, nullptr, extension);
    bool kept = false;
    for (int i = 0; acceptable_log_file_extensions[i][0]; i++)
        if (!std::strcmp(extension, acceptable_log_file_extensions[i])) kept = true;
    int n;
    if (kept) {
        n = std::snprintf(out, (size_t)out_length, "%s%s%s", pstate.root_path, pstate.current_path, name);
    } else if (to_desktop) {
        char desktop[MEBO_PATH_MAX];
        mebo_prefix_with_desktop_path((std::string(name) + ".vxl").c_str(), desktop);
        n = std::snprintf(out, (size_t)out_length, "%s", desktop);
    } else {
        n = std::snprintf(out, (size_t)out_length, "%s%s%s.vxl", pstate.root_path, pstate.current_path, name);
    }
    return n < 0 || n >= out_length ? 1 : 0;
}

void vemox_close_listing() {
    mebo_find_close(&pstate.ls_find);
    pstate.ls_state = 0;
    pstate.ls_budget = 0;
}

void vemox_list_files() {
    if (pstate.ls_budget <= 0) return;
    vemox_root_files_inside inside;
    std::string folder = std::string(pstate.root_path) + pstate.current_path;
    int found = 1;
    if (pstate.ls_state == 0) {
        char line[MEBO_PATH_MAX + 16];
        std::snprintf(line, sizeof line, "directory: /%s", pstate.current_path);
        vemo_print_col(line, 12);
        found = mebo_find_first(folder.c_str(), "*", &pstate.ls_find, MEBO_FIND_FOLDERS);
        pstate.ls_state = 1;
    } else if (pstate.ls_state == 2) {
        mebo_find_close(&pstate.ls_find);
        found = mebo_find_first(folder.c_str(), "*", &pstate.ls_find, MEBO_FIND_FILES);
        pstate.ls_state = 3;
    } else {
        found = mebo_find_next(&pstate.ls_find);
    }
    const char *name = pstate.ls_find.name;
    if (pstate.ls_state == 1) {
        if (found != 0) {
            pstate.ls_state = 2;
        } else if (std::strcmp(name, ".") && std::strcmp(name, "..")) {
            vemo_print_col(name, 14);
            pstate.ls_budget--;
        }
    } else if (pstate.ls_state == 3) {
        if (found != 0) {
            vemox_close_listing();
            return;
        }
        if (std::strstr(name, ".vx")) {
            vemo_print_col(name, 6);
            pstate.ls_budget--;
        } else if (pstate.ls_filter[0] == '*') {
            vemo_print_col(name, 5);
            pstate.ls_budget--;
        }
    }
    if (pstate.ls_budget == 0) vemo_print_col("--more--", 12);
}

int vx_ls(lua_State *L) {
    pstate.ls_budget = VEMOX_LS_PAGE;
    pstate.ls_filter[0] = 0;
    if (pstate.running) {
        if (lua_gettop(L) > 0) return 0;
        push_cstore_names(L);
        return 1;
    }
    if (lua_gettop(L) > 0 && lua_type(L, 1) == LUA_TSTRING)
        std::snprintf(pstate.ls_filter, sizeof pstate.ls_filter, "%s", lua_tostring(L, 1));
    host_work_charge(HOST_FOLDER_LISTED);
    vemox_list_files();
    return 0;
}

int vx_cd(lua_State *L) {
    const char *text = arg_text(L, 1);
    char line[MEBO_PATH_MAX + 16];
    if (!text) {
        std::snprintf(line, sizeof line, "directory: /%s", pstate.current_path);
        vemo_print_col(line, 12);
        return 0;
    }
    if (strnlen(text, LONGEST_NAME + 1) > LONGEST_NAME) return 0;
    if (arg_holds_zero_byte(L, 1)) {
        vemo_print_col("cd: failed", 7);
        return 0;
    }
    host_work_charge(HOST_FOLDER_ENTERED);
    host_work_charge(HOST_PATH_PART, host_path_parts(text) + (text[0] == '/' ? 0 : host_path_parts(pstate.current_path)));
    std::string path = text[0] == '/' ? std::string(pstate.root_path) + (text + 1) + "/"
                                      : std::string(pstate.root_path) + pstate.current_path + text + "/";
    char below[MEBO_PATH_MAX];
    if (!vemox_path_inside_root(path.c_str(), below)) {
        vemo_print_col("cd: failed", 7);
        return 0;
    }
    char resolved[MEBO_PATH_MAX];
    mebo_resolve_filename(path.c_str(), resolved);
    vemox_root_files_inside inside;
    if (!folder_lists_something(resolved)) {
        vemo_print_col("directory not found", 7);
        return 0;
    }
    if (!std::strcmp(below, "/")) below[0] = 0;
    std::snprintf(pstate.current_path, sizeof pstate.current_path, "%s", below);
    std::snprintf(line, sizeof line, "/%s", pstate.current_path);
    vemo_print_col(line, 12);
    return 0;
}

int vx_mkdir(lua_State *L) {
    const char *name = arg_text(L, 1);
    if (!name) {
        vemo_print("mkdir [name]");
        return 0;
    }
    if (strnlen(name, LONGEST_NAME + 1) > LONGEST_NAME) {
        lua_pushnumber(L, 0);
        return 1;
    }
    host_work_charge(HOST_FOLDER_MADE);
    host_work_charge(HOST_PATH_PART, host_path_parts(pstate.current_path) + host_path_parts(name));
    std::string path = std::string(pstate.root_path) + pstate.current_path + name + "/";
    if (arg_holds_zero_byte(L, 1)) {
        mebo_debug_refused("mkdir: could not make %s%s%s: %s", pstate.root_path, pstate.current_path,
                           arg_name_shown(L, 1).c_str(), ZERO_BYTE_REFUSAL);
        return 0;
    }
    char resolved[MEBO_PATH_MAX];
    mebo_resolve_filename(path.c_str(), resolved);
    if (!vemox_path_inside_root(path.c_str(), nullptr)) {
        mebo_debug_refused("mkdir: could not make %s: %s", resolved, refusal_text(errno != 0, errno));
        return 0;
    }
    std::string root = resolved_root();
    int made = write_allowance_write(resolved, WRITE_FOLDER, 0, nullptr,
                                     root.empty() ? pstate.root_path : root.c_str());
    // A folder already there is no failure.
    if (made == WRITE_REFUSED || (made == WRITE_FAILED && errno != EEXIST))
        mebo_debug_refused("mkdir: could not make %s: %s", resolved, write_result_cause(made, errno));
    return 0;
}

namespace {

// A save writes the working cart where the cart asks.
void save_as_asked(lua_State *L) {
    const char *text = lua_gettop(L) > 0 && lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    if (pstate.headless) {
        for (int a = 0; a < 0x4300; a++) vemox_poke(nullptr, working_cart(), a, vemox_peek(&pstate, wcart.cart, a));
    } else if (pstate.running) {
        // The console page is hidden while the cart runs.
        constexpr const char *REFUSED = "can not save while running";
        vemo_print(REFUSED);
        shell_show_message(REFUSED, 1500);
        const char *name = text && text[0] ? text : wcart.working_filename[0] ? wcart.working_filename : "(no name)";
        mebo_debug_refused("save: could not write %.*s: %s", LONGEST_NAME, name, REFUSED);
        return;
    }
    if (text && strnlen(text, LONGEST_NAME + 1) > LONGEST_NAME) {
        vemo_print("filename too long");
        return;
    }
    if (text && arg_holds_zero_byte(L, 1)) {
        vemo_print("save: bad file name");
        mebo_debug_refused("save: could not write %s%s%s: %s", pstate.root_path, pstate.current_path,
                           arg_name_shown(L, 1).c_str(), ZERO_BYTE_REFUSAL);
        return;
    }
    if (!text || !text[0]) {
        do_quick_save(1);
        return;
    }
    if (!std::strcmp(text, "@clip") || !std::strcmp(text, "@clip.vx") || !std::strcmp(text, "@clip.png") ||
        !std::strcmp(text, "@clip.vx.png")) {
        save_to_clipboard();
        return;
    }
    std::string joined = std::string(pstate.root_path) + pstate.current_path + text;
    char named[MEBO_PATH_MAX], path[MEBO_PATH_MAX];
    inject_vx_extention(joined.c_str(), named);
    mebo_resolve_filename(named, path);
    vemox_root_files_inside inside;
    const std::string &root = inside.root;
    bool exists = false;
    // The path as resolved lies below the root by its text, or the disk
    // shows where it really lies.
    if (!mebo_path_writable_inside(path, root.empty() ? pstate.root_path : root.c_str(), &exists)) {
        int error = errno;
        const char *cause = refusal_text(text_inside_root(path, root), error);
        // A link that leads out is outside the root to the user too.
        bool outside = !text_inside_root(path, root) || error == EXDEV;
        vemo_print(outside ? "save: outside the root folder" : (std::string("save: ") + cause).c_str());
        mebo_debug_refused("save: could not write %s: %s", path, cause);
        return;
    }
    // A cart of the player's own counts as there as a file does.
    if (!exists) exists = mebo_file_exists(path);
    if (exists) {
        if (pstate.overwrite_pending) {
            pstate.overwrite_pending = 0;
        } else {
            vemo_print_col_told("file already exists", 6);
            vemo_print_col_told("overwrite? [y/n]", 14);
            pstate.overwrite_pending = 1;
            // Without a window nobody answers: the cart's next save is the yes.
            if (pstate.headless)
                mebo_debug_refused("save: could not write %s: file already exists (overwrite? asked)", path);
            return;
        }
    }
    if (save_working_cart(path) != 0) return;
    std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", path);
    vemo_print(("saved " + file_part(path, "")).c_str());
}

}  // namespace

int vx_save(lua_State *L) {
    host_work_charge(HOST_FILE_REPLACED);
    lua_cut_owed_write owed;
    host_cart_work work(L);
    save_as_asked(L);
    return 0;
}

int vx_info(lua_State *L) {
    if (wcart.working_filename[0]) vemo_print_col(("file: " + file_part(wcart.working_filename, ".vx")).c_str(), 14);
    merge_code_from_tabs();
    // Kept between calls: a cart may call info() every frame.
    static std::vector<char> flat(CODE_BUFFER);
    if (vemox_flatten_includes_or_say(working_cart()->code, flat.data(), flat.size()) != 0) return 0;
    int chars = static_cast<int>(std::strlen(flat.data()));
    static std::vector<uint8_t> packed(COMPRESS_BUFFER);
    host_cart_work work(L);
    int compressed = compress_mini(flat.data(), packed.data(), chars);
    work.pay_writer();
    int tokens = count_tokens(flat.data());
    vemo_print_2_col("tokens:     %5d /  %d", tokens, TOKEN_LIMIT, tokens > TOKEN_LIMIT ? 9 : 6);
    vemo_print_2_col("chars:      %5d / %d", chars, CHAR_LIMIT, chars > CHAR_LIMIT ? 9 : 6);
    vemo_print_2_col("compressed: %5d / %d", compressed, COMPRESSED_LIMIT, compressed > COMPRESSED_LIMIT ? 9 : 6);
    if (detect_unsaved_changes()) vemo_print("unsaved changes");
    if (detect_external_changes()) vemo_print("external changes");
    return 0;
}

int vx_help(lua_State *) {
    if (pstate.running) return 0;
    struct line {
        const char *text;
        int colour;
    };
    static const line lines[] = {
        {"", 6},
        {"commands", 12},
        {"", 6},
        {"load <filename>  save <filename>", 6},
        {"run (or ctrl-r)  resume", 6},
        {"shutdown         reboot", 6},
        {"install_demos    ls", 6},
        {"cd <dirname>     mkdir <dirname>", 6},
        {"cd ..      to go up a directory", 6},
        {"keyconfig  to choose buttons", 6},
        {"trovex     to explore cartridges", 14},
        {"", 6},
        {"press esc to toggle editor view", 6},
        {"alt+enter to toggle fullscreen", 6},
        {"alt+f4 or ctrl-q to fastquit", 6},
        {"", 6},
        {"see vemox.txt for more info", 12},
    };
    for (const line &l : lines) vemo_print_col(l.text, l.colour);
    vemo_print_col((std::string("or visit: ") + cconfig.cart_header_url).c_str(), 12);
    vemo_print("");
    return 0;
}

int vx_backup(lua_State *) {
    if (pstate.running) return 0;
    save_backup(wcart.working_filename, 0);
    vemo_print(("backed up " + file_part(wcart.working_filename, "")).c_str());
    return 0;
}

int vx_install_demos(lua_State *) {
    if (browser_link.install_demo_carts)
        browser_link.install_demo_carts();
    else
        vemo_print_col("no demo carts in this player", 8);
    return 0;
}

int vx_install_games(lua_State *) {
    vemo_print_col("installing games to /games/", 14);
    if (browser_link.install_games)
        browser_link.install_games();
    else
        vemo_print_col("no games in this player", 8);
    return 0;
}

int vx_keyconfig(lua_State *) {
    if (shell_link.open_keyconfig) shell_link.open_keyconfig();
    pstate.overlay = 1;
    block_buttons();
    return 0;
}

int vx_trovex(lua_State *) {
    vemo_print("sorry, trovex is not available");
    return 0;
}

int vx_folder(lua_State *) { return 0; }
int vx_export(lua_State *) { return 0; }
int vx_import(lua_State *) { return 0; }

// Runs before this one may have filled the file, which holds size bytes: a
// line that would take it past its bound is dropped, and the first one
// dropped in a run is logged.
static bool printh_file_has_room(int64_t size, const char *path, size_t length) {
    if (size + (int64_t)length <= VEMOX_PRINTH_MAX_FILE_BYTES) return true;
    once_notice_log(&pstate.printh_file_full, "printh: %s is full (%ld bytes at most), lines are dropped\n", path,
                    VEMOX_PRINTH_MAX_FILE_BYTES);
    return false;
}

// The host had no block for a printh buffer: as when it has none for the
// cart.
[[noreturn]] static void printh_out_of_memory(lua_State *L) {
    pstate.real_memory_exceeded = 1;
    luaD_throw(L, LUA_ERRMEM);
}

// The UTF-8 form of a printh text, converted piece by piece and paid for
// by the bytes it makes as it goes, going on in a later slice once the
// budget is spent, so that no call holds a frame, nor its converted text
// whole (up to 7 bytes a byte). Each piece goes to `take`, the last with a
// line feed after it when asked; at most `most` bytes are made (never part
// of a glyph). The bytes made past the first `warm` (and past a short
// text's few pages) go where the host holds no page yet, and pay for the
// pages too. Whether the whole text was made; *kept (when given) is the
// text's bytes that were.
template <typename Take>
static bool printh_convert(lua_State *L, const char *text, size_t length, bool line_feed, size_t most, size_t warm,
                           Take take, size_t *kept = nullptr) {
    constexpr size_t PIECE = 1024;
    char piece[PIECE * GLYPH_ESCAPED_MAX + 1];
    constexpr size_t FEW_PAGES = 64 * 1024;
    warm = std::max(warm, FEW_PAGES);
    auto units = [warm](size_t made) {
        return host_text_made_units(made) + host_fresh_memory_units(made > warm ? made - warm : 0);
    };
    lua_paid_walk walk{L, host_work_units[HOST_KIB_CONVERTED], true};
    size_t at = 0, made = 0;
    bool whole = true;
    if (kept) *kept = 0;
    do {
        size_t n = std::min(PIECE, length - at);
        int m = glyph_escape_span(text + at, static_cast<int>(n), piece, 1);
        size_t fit = n;
        if (made + m > most) {
            // The last glyphs that fit, one by one.
            m = 0;
            for (fit = 0; fit < n; fit++) {
                char glyph[GLYPH_ESCAPED_MAX];
                int g = glyph_escape_span(text + at + fit, 1, glyph, 1);
                if (made + m + g > most) break;
                std::memcpy(piece + m, glyph, g);
                m += g;
            }
            whole = false;
        }
        if (kept) *kept = at + fit;
        at += n;
        if (line_feed && (at == length || !whole)) piece[m++] = '\n';
        made += m;
        if (!take(piece, static_cast<size_t>(m))) whole = false;
        walk.reach(units(made));
    } while (at < length && whole);
    walk.finish(units(made));
    return whole;
}

// A line to standard output: one write, text and line feed together (a
// long text a write each 16 KiB: a write costs a pipe's reader a wake-up
// whatever its size). A stop signal drops the rest: a pipe nobody empties
// would otherwise hold the cart, and the signal, for good. It gets a
// carriage return as text, as a terminal gets every text of a cart: its
// UTF-8 is looked through again, for the terminal, and paid for that too.
static void printh_to_stdout(lua_State *L, const char *text, size_t length) {
    constexpr size_t WRITE_AT = 16 * 1024;
    static host_buffer kept;
    host_buffer_hold hold(&kept);
    host_buffer *shown = hold.get();
    host_buffer_clear(shown);
    std::fflush(stdout);  // what others wrote there first
    // A line cut short, by a stop signal or by the run ending where the call
    // stands (its state closed, an error), still gets its line feed, and
    // nothing more of its text: what comes next starts a line of its own.
    struct line_end {
        bool owed = false;
        ~line_end() {
            if (owed) mebo_write_ending(STDOUT_FILENO, "\n", 1);
        }
    } end;
    auto write_shown = [&end, shown] {
        host_work_charge(HOST_OUTPUT_WRITTEN);
        size_t written = mebo_write_unless_stopped(STDOUT_FILENO, shown->bytes, shown->size);
        bool whole = written == shown->size;
        end.owed = end.owed || written > 0;
        if (whole) end.owed = shown->bytes[shown->size - 1] != '\n';
        host_buffer_clear(shown);
        return whole;
    };
    bool whole = printh_convert(L, text, length, true, SIZE_MAX, SIZE_MAX, [&](const char *bytes, size_t n) {
        lua_host_work(host_terminal_text_units(static_cast<int64_t>(n)));
        if (!glyph_escape_terminal(bytes, n, shown)) printh_out_of_memory(L);
        return shown->size < WRITE_AT || write_shown();
    });
    if (whole && shown->size) write_shown();
}

// The clipboard takes at most as much as a print log holds, and what the
// display takes at once, in whole glyphs: the paste text is cut with it,
// and the log says so once a run, with the cart's text's length and what
// was kept. Its text is held beside the cart's own memory, and to the same
// limit. It is made in the block of the paste text it replaces, which
// serves again: one block held, no fresh page once warm.
static void printh_to_clipboard(lua_State *L, const char *text, size_t length) {
    static host_buffer kept;  // holds the paste text's block while it is made
    const size_t room = std::min<size_t>(VEMOX_PRINTH_MAX_FILE_BYTES, mebo_display_clipboard_room());
    size_t most = std::min<size_t>(length * GLYPH_ESCAPED_MAX, room);
    luaM_needroom(L, most + 1);
    host_buffer_hold hold(&kept);
    host_buffer *clip = hold.get();
    if (!clip->bytes && shell_link.give_paste_text) host_buffer_adopt(clip, shell_link.give_paste_text());
    host_buffer_clear(clip);
    size_t warm = clip->capacity;
    if (!host_buffer_reserve(clip, most + 1)) printh_out_of_memory(L);
    size_t text_kept = 0;
    bool whole = printh_convert(
        L, text, length, false, most, warm,
        [&](const char *bytes, size_t n) { return host_buffer_append(clip, bytes, n); }, &text_kept);
    if (!whole)
        once_notice_log(&pstate.printh_clip_cut,
                        "clipboard: a text of %zu bytes was cut to its first %zu (%zu bytes as UTF-8), the most %s\n",
                        length, text_kept, clip->size,
                        room < VEMOX_PRINTH_MAX_FILE_BYTES ? "the display takes at once" : "printh puts there");
    clip->bytes[clip->size] = 0;
    clip->size = mebo_fit_clipboard_text(clip->bytes, clip->size);
    mebo_set_clipboard_text(clip->bytes);
    if (shell_link.take_paste_text) shell_link.take_paste_text(host_buffer_release(clip));
}

// A log's bytes are written in one piece: what they cost is paid before,
// going on in later slices as the budget is spent, but for a frame's host
// work at most, paid after. A long rewrite takes the frames before it as it
// would take them, and the frame that writes holds the write and little else.
static int64_t log_write_paid_after(int64_t bytes) {
    return std::min(host_log_written_units(bytes), LUA_HOST_FREE_UNITS + LUA_HOST_UNITS_PER_BUDGET);
}

static void pay_log_write_before(lua_State *L, int64_t bytes) {
    int64_t before = host_log_written_units(bytes) - log_write_paid_after(bytes);
    lua_paid_walk walk{L, LUA_HOST_UNITS_PER_BUDGET / 8, true};
    for (int64_t done = 0; done < before;) {
        done = std::min(done + walk.piece, before);
        walk.reach(done);
    }
    walk.finish(before);
}

int vx_printh(lua_State *L) {
    if (lua_gettop(L) == 0) return 0;
    switch (lua_type(L, 1)) {
        case LUA_TNUMBER:
        case LUA_TSTRING: lua_pushvalue(L, 1); break;
        case LUA_TBOOLEAN: lua_pushstring(L, lua_toboolean(L, 1) ? "true" : "false"); break;
        default: lua_pushfstring(L, "[%s]", lua_typename(L, lua_type(L, 1))); break;
    }
    // The text, to its first zero byte, in place of the value: it stays on
    // the stack while it is written.
    lua_replace(L, 1);
    const char *text = lua_tostring(L, 1);
    size_t text_length = std::strlen(text);
    if (lua_gettop(L) == 1) {
        printh_to_stdout(L, text, text_length);
        return 0;
    }
    const char *file = arg_text(L, 2);
    if (!file) return 0;
    bool overwrite = arg_flag(L, 3);
    if (!std::strcmp(file, "@clip")) {
        printh_to_clipboard(L, text, text_length);
        return 0;
    }
    bool desktop = arg_flag(L, 4);
    char path[1024], desktop_folder[MEBO_PATH_MAX];
    const char *folder = nullptr;
    if (arg_holds_zero_byte(L, 2) ||
        std::strlen(pstate.root_path) + std::strlen(pstate.current_path) + std::strlen(file) + 4 > 1022 ||
        get_vxl_log_file_name(file, path, sizeof path, desktop) ||
        !(folder = log_folder(path, desktop, desktop_folder))) {
        vemox_runtime_error("printh: bad log file name");
        return 0;
    }
    host_work_charge(HOST_LOG_APPENDED);
    host_work_charge(HOST_PATH_PART, host_path_parts(path + std::strlen(folder)));
    // A log written over is a file written whole, beside and renamed.
    if (overwrite) host_work_charge(HOST_FILE_REPLACED);
    // The line is converted once, before the file is asked for its room: a
    // line longer than the file may hold is dropped.
    static host_buffer kept;
    host_buffer_hold hold(&kept);
    host_buffer &line = *hold.get();
    host_buffer_clear(&line);
    bool whole = printh_convert(L, text, text_length, true, VEMOX_PRINTH_MAX_FILE_BYTES, line.capacity,
                                [&](const char *bytes, size_t n) {
        if (!host_buffer_append(&line, bytes, n)) printh_out_of_memory(L);
        return true;
    });
    size_t size = whole ? line.size : VEMOX_PRINTH_MAX_FILE_BYTES + 1;
    // The line's bytes, told before the write: a rewrite hands its block on.
    const int64_t line_bytes = static_cast<int64_t>(line.size);
    lua_cut_owed_write owed;
    pay_log_write_before(L, line_bytes);
    // Opened in its folder, never through a link: the open is the check.
    int written = write_allowance_write(
        path, overwrite ? WRITE_OVERWRITE : WRITE_APPEND, line_bytes,
        [&](cfile *f) {
            // A rewrite starts the file over.
            if (!printh_file_has_room(overwrite ? 0 : f->size, path, size)) return true;
            // The new contents of a rewrite, in memory, take the line's block
            // and give theirs for the next line: no copy, and no fresh pages
            // once the blocks have gone round.
            int n = static_cast<int>(line.size);
            if (overwrite && f->kind == CFILE_MEMORY && f->size == 0 && line.bytes) {
                char *block = host_buffer_release(&line);
                unsigned char *given = mebo_trade_block(f, reinterpret_cast<unsigned char *>(block), n);
                // Not taken, the block is the line's again.
                host_buffer_adopt(&line, given ? reinterpret_cast<char *>(given) : block);
                if (given) return true;
                line.size = static_cast<size_t>(n);
            }
            return mebo_fwrite(line.bytes, 1, n, f) == n;
        },
        folder);
    lua_host_work(log_write_paid_after(line_bytes));
    if (written != WRITE_DONE) {
        int error = errno;
        mebo_debug_refused("printh: could not write %s: %s", path, write_result_cause(written, error));
        vemox_runtime_error(log_failure(written, error).c_str());
    }
    return 0;
}

// The web service's commands: this player has no connection.
int vx_login(lua_State *L) {
    vemo_print("login unavailable.");
    vemo_print("please update vemo-x!");
    lua_pushnil(L);
    return 1;
}

int vx_logout(lua_State *L) {
    lua_pushnil(L);
    return 1;
}

int vx_radio(lua_State *L) {
    lua_pushnil(L);
    lua_pushnumber(L, 0);
    return 2;
}

int vx_scoresub(lua_State *L) {
    if (!pstate.scoresub_told) shell_show_message("can not connect to scores host", 2000);
    pstate.scoresub_told = 1;
    lua_pushnil(L);
    lua_pushnumber(L, 0);
    return 2;
}

int vx_bbsreq(lua_State *L) {
    if (!pstate.bbsreq_told) shell_show_message("can not connect to bbsreq host", 2000);
    pstate.bbsreq_told = 1;
    lua_pushnil(L);
    return 1;
}

void vemox_config_command(const char *argument) {
    if (shell_link.config_command) shell_link.config_command(argument);
}
