#include "console/reload.h"

#include <algorithm>
#include <cstring>

#include "cart/cstore.h"
#include "cart/png.h"
#include "cart/text.h"
#include "cart/working.h"
#include "console/api_args.h"
#include "console/host_work.h"
#include "console/mem.h"
#include "console/run.h"
#include "console/script_services.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "lua/lcut.h"

namespace {

constexpr int WHOLE_IMAGE = 0x4300;
constexpr int CHARGE_LIMIT = 4096;

struct copy_args {
    int dest = 0, src = 0, len = WHOLE_IMAGE;
};

// The three numbers, charged per byte; without them the whole image at a
// fixed charge. The charge comes before any copy, and a negative length
// charges nothing.
copy_args read_copy_args(lua_State *L, int unit_charge, int whole_charge) {
    copy_args a;
    if (lua_gettop(L) > 2) {
        a = {arg_int(L, 1), arg_int(L, 2), arg_int(L, 3)};
        spend_cpu(std::min(a.len, CHARGE_LIMIT) * unit_charge);
    } else {
        spend_cpu(whole_charge);
    }
    return a;
}

// A file access is host work beside the bytes it copies: finding the
// file, then its bytes (read, then written whole: `passes` times), and
// replacing a file costs the file system a flush of its blocks, however few
// bytes it holds. Host work of a swap or two a frame stays within the
// update's free share. The file's size is looked at once, after the work:
// never beside the reader's own look. (A picture cart's picture is paid as
// it is made: host_cart_work.)
void spend_file_work(const char *path, int passes) {
    host_work_charge(HOST_FILE_BYTE, (int64_t)cart_file_work_bytes(path) * passes);
    host_work_charge(HOST_FILE_REPLACED);
}

int push_count(lua_State *L, int n) {
    push_int(L, n);
    return 1;
}

}  // namespace

int vx_reload(lua_State *L) {
    copy_args a = read_copy_args(L, 8, 0x8000);
    if (lua_gettop(L) == 4 && lua_type(L, 4) == LUA_TSTRING) {
        host_work_charge(HOST_FILE_FOUND);
        cart_files_inside inside;
        char path[MEBO_PATH_MAX];
        if (arg_holds_zero_byte(L, 4) || !reload_file_for_name(lua_tostring(L, 4), path)) return push_count(L, 0);
        mebo_debugf("  reload()ing %d bytes from: %s\n", a.len, path);
        // The reader tells the bytes it took: the file is not looked at twice.
        int work_bytes = 0;
        int result = reload_cart_partial(path, a.dest, a.src, a.len, &work_bytes);
        host_work_charge(HOST_FILE_BYTE, work_bytes);
        return push_count(L, result ? 0 : a.len);
    }
    vemox_reload(&pstate, pstate.work->cart, a.dest, a.src, a.len);
    return push_count(L, a.len);
}

int vx_cstore(lua_State *L) {
    copy_args a = read_copy_args(L, 64, 0x40000);
    const char *name = lua_gettop(L) > 3 && lua_type(L, 4) == LUA_TSTRING ? lua_tostring(L, 4) : nullptr;
    host_work_charge(HOST_FILE_FOUND);
    cart_files_inside inside;
    char path[MEBO_PATH_MAX];
    int also_working = 0, mark = 0;
    if (name && arg_holds_zero_byte(L, 4)) {
        cstore_refuse_name(arg_name_shown(L, 4).c_str(), ZERO_BYTE_REFUSAL);
        return push_count(L, 0);
    }
    if (!cstore_file_for_name(name, path, &also_working, &mark)) return push_count(L, 0);
    // A store not made is never said to be made: its refusal follows at
    // once, or neither line is written.
    mebo_debug_write_begins("vx_cstore: storing %d bytes as: %s\n", a.len, path);
    int result;
    {
        lua_cut_owed_write owed;
        host_cart_work work(L);
        result = cstore_cart_partial(path, a.dest, a.src, a.len, also_working, mark);
    }
    mebo_debug_write_ended(result == 0);
    // The file is read, then written whole.
    spend_file_work(path, 2);
    return push_count(L, result ? 0 : a.len);
}

int vemox_cstore(vemox_state *, vemox_cart *cart, int dest, int src, int len) {
    for (int i = 0; i < len; i++) vemox_poke(nullptr, cart, dest + i, vemox_peek(&pstate, pstate.work->cart, src + i));
    int result = 0;
    const char *file = wcart.working_filename;
    vemox_cart *working = working_cart();
    if (file[0] && working) {
        int saved = std::strstr(file, ".png") ? save_vemox_cart_png(working, file) : mebo_save_vemox_cart(working, file);
        result = saved == 0 ? len : 0;
    }
    wcart.last_cart_path[0] = 0;
    wcart.busy_ticks = std::min(wcart.busy_ticks, 20) + 20;
    return result;
}
