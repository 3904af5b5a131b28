/*
 * Answers stat(n) through one switch in vx_stat, which charges 16 cycles per call and routes each
 * code to console state, the mixer, the host link or a small helper; unlisted codes give 0. Two
 * reads change state: 37 clears the mouse change bits and 31 removes a key from the devkit queue.
 * Codes 30-36 answer only while register VEMOX_REG_DEVKIT holds exactly 1, and the first such
 * answer for a chosen cart shows a notice.
 */
#include "console/stat.h"

#include <cstring>
#include <string>

#include "cart/cart.h"
#include "cart/working_state.h"
#include "console/api_args.h"
#include "console/mem.h"
#include "console/run_chain.h"
#include "console/serial.h"
#include "console/script_services.h"
#include "console/shell_link.h"
#include "console/present.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/controllers.h"
#include "framework/glyph_escape.h"
#include "framework/host_buffer.h"
#include "framework/mebo.h"
#include "framework/mouse0.h"
#include "framework/p_common.h"
#include "framework/sha1.h"
#include "framework/video.h"
#include "sound/audio.h"
#include "sound/music.h"
#include "sound/playback.h"
#include "lua/ldo.h"
#include "lua/lua.h"

namespace {

constexpr int64_t MEMORY_LIMIT = 2097152;  // what stat(0) reports at most

int push_whole(lua_State *L, int v) {
    push_int(L, v);
    return 1;
}

int push_text(lua_State *L, const char *text) {
    lua_pushstring(L, text);
    return 1;
}

int memory_in_use(lua_State *L) {
    int64_t bytes = int64_t(pstate.alloc_total) + pstate.token_overhead;
    // The charge includes the token overhead and is clamped to 0 up to the limit. For example,
    // 3,000 bytes push 192,000, which reads as about 2.93 KiB; the limit reads as 2048.
    if (bytes > MEMORY_LIMIT) bytes = MEMORY_LIMIT;
    if (bytes < 0) bytes = 0;
    // KiB as 16.16: bytes / 1024 * 65536.
    lua_pushnumber(L, static_cast<lua_Number>(bytes * 64));
    return 1;
}

// The sfx of the console cart that a mixer channel plays: its index, or -1.
int channel_sfx(int channel) {
    // The sfx is matched by address against the working cart's 64 records, so one from any other
    // record gives -1.
    sfx_record *sfx = mebo_get_vemox_channel_sfx(channel);
    if (!sfx || !wcart.cart) return -1;
    for (int n = 0; n < 64; n++)
        if (sfx == &wcart.cart->sfx[n]) return n;
    return -1;
}

// A console channel's sfx, or else that of its music channel (c + 4).
int console_channel_sfx(int c) {
    // If channel 0 is idle but music channel 4 plays cart sfx 5, stat(16) returns 5.
    int sfx = channel_sfx(c);
    return sfx >= 0 ? sfx : channel_sfx(c + 4);
}

// The note of whatever a console channel (else its music channel) plays.
int console_channel_note(int c) {
    // Unlike the sfx index, the note is reported even for an sfx outside the cart.
    sfx_record *sfx = mebo_get_vemox_channel_sfx(c);
    if (!sfx) sfx = mebo_get_vemox_channel_sfx(c + 4);
    return sfx ? mebo_get_sfx_playing_note(sfx) : -1;
}

bool devkit_on() { return vemox_peek(&pstate, wcart.cart, VEMOX_REG_DEVKIT) == 1; }

// The notice shows once, and only for a cart the player chose to run.
void devkit_notice(const char *text) {
    if (pstate.devkit_message_shown) return;
    // A running cart counts only with a non-empty cart id.
    bool cart_running = pstate.running && pstate.cart_id[0];
    bool named_cart = shell_link.command_line_cart && shell_link.command_line_cart();
    if (!cart_running && !named_cart) return;
    shell_show_message(text, 2000);
    pstate.devkit_message_shown = 1;
}

int devkit_keyboard(lua_State *L, int code) {
    // With the devkit off, 30 gives false and 31 gives an empty string, and no notice shows.
    if (!devkit_on()) return code == 30 ? (lua_pushboolean(L, 0), 1) : push_text(L, "");
    devkit_notice("devkit keyboard enabled");
    auto &q = pstate.key_queue;
    if (code == 30) {
        lua_pushboolean(L, q.count > 0);
        return 1;
    }
    if (q.count <= 0) return push_text(L, "");
    // Capping the count before the shift keeps memmove within keys.
    if (q.count > VEMOX_KEY_QUEUE_SIZE) q.count = VEMOX_KEY_QUEUE_SIZE;
    char c = static_cast<char>(q.keys[0]);
    q.count--;
    // The oldest key is taken and the rest shift down, so keys come out in typing order.
    memmove(q.keys, q.keys + 1, static_cast<size_t>(q.count));
    lua_pushlstring(L, &c, 1);
    return 1;
}

int devkit_mouse(lua_State *L, int code) {
    if (!devkit_on()) return push_whole(L, 0);
    devkit_notice("devkit mouse enabled");
    int x = 0, y = 0, buttons = 0;
    switch (code) {
    case 32: mebo_get_mouse(&x, nullptr, nullptr); return push_whole(L, x);
    case 33: mebo_get_mouse(nullptr, &y, nullptr); return push_whole(L, y);
    case 34: mebo_get_mouse(nullptr, nullptr, &buttons); return push_whole(L, buttons);
    case 35: return push_whole(L, pstate.buttons.wheel[0]);
    // Only code 36 reaches here, as vx_stat routes 32-36 to this function.
    default: return push_whole(L, pstate.buttons.wheel[1]);
    }
}

int datetime(lua_State *L, int field, int local) {
    cdatetime dt = {};
    // field 0-5 selects year through second; local is 0 for codes 80-85 and 1 for 90-95.
    mebo_get_datetime(&dt, local);
    const int values[6] = {dt.year, dt.month, dt.day, dt.hour, dt.minute, dt.second};
    return push_whole(L, values[field]);
}

int paste_text(lua_State *L) {
    const char *text = shell_link.paste_text ? shell_link.paste_text() : nullptr;
    if (!text || !*text) return push_text(L, "");
    static host_buffer glyphs;  // kept: a loop of reads touches no fresh page
    // A failed reserve is handled as the program running out of memory. luaD_throw unwinds out of
    // the call and does not return.
    if (!host_buffer_reserve(&glyphs, strlen(text) + 1)) {
        pstate.real_memory_exceeded = 1;  // as when the host has no block for the cart
        luaD_throw(L, LUA_ERRMEM);
    }
    convert_escaped_to_glyphs(text, glyphs.bytes);
    return push_text(L, glyphs.bytes);
}

int pause_menu_edge(lua_State *L, int code) {
    int count = shell_link.pause_menu_item_count ? shell_link.pause_menu_item_count() : 0;
    // For 2 items, code 13 gives 63 - 24 / 2 = 51 and code 15 gives 76.
    return push_whole(L, code == 13 ? 63 - (8 * count + 8) / 2 : 68 + 4 * count);
}

int param_hash(lua_State *L) {
    // The hash covers the parameter string followed by the run hash; digest is sized for 40
    // characters and a terminator.
    std::string data = std::string(pstate.param_str) + pstate.run_hash;
    char digest[41];
    mebo_sha1(data.data(), static_cast<int>(data.size()), digest);
    return push_text(L, digest);
}

}  // namespace

int vx_stat(lua_State *L) {
    // The charge comes before dispatch, so unknown codes cost 16 cycles too. A call with no
    // argument reads code 1.
    spend_cpu(16);
    int code = lua_gettop(L) == 0 ? 1 : arg_int(L, 1);
    switch (code) {
    case 0: return memory_in_use(L);
    case 1:
    case 2: lua_pushnumber(L, cycles_2_frame_capacity(get_cpu_cycles_since_flip(code == 2))); return 1;
    case 3: return push_whole(L, pstate.draw_display);
    case 4: return paste_text(L);
    case 5: return push_whole(L, 29);
    case 6: return push_text(L, pstate.param_str);
    case 7: return push_whole(L, pstate.target_fps);
    case 8: return push_whole(L, pstate.fps_setting);
    case 9: return push_whole(L, mebo_get_fps());
    case 10: return push_whole(L, pstate.skip_level);
    case 11: return push_whole(L, get_number_of_displays());
    case 12: return push_whole(L, 23);
    case 13:
    case 15: return pause_menu_edge(L, code);
    case 14: return push_whole(L, 104);
    case 16: case 17: case 18: case 19: return push_whole(L, console_channel_sfx(code - 16));
    case 20: case 21: case 22: case 23: return push_whole(L, console_channel_note(code - 20));
    // The engine keeps the last pattern's numbers after the song ends.
    case 24: return push_whole(L, mebo_music_is_playing() ? sound_mix.song_pattern.load() : -1);
    case 25: return push_whole(L, mebo_music_is_playing() ? sound_mix.song_pattern_counter.load() : -1);
    case 26: return push_whole(L, mebo_music_is_playing() ? mebo_get_vemox_song_ticks() : -1);
    case 29: return push_whole(L, mebo_count_joysticks());
    case 30:
    case 31: return devkit_keyboard(L, code);
    case 32: case 33: case 34: case 35: case 36: return devkit_mouse(L, code);
    case 37: {
        // Read and clear: a second stat(37) in the same frame gives 0 unless new changes arrive.
        int bits = pstate.mouse_change_bits;
        pstate.mouse_change_bits = 0;
        return push_whole(L, bits);
    }
    // These codes give nil, 49 and 58-63 give an empty string, and any code not listed gives 0.
    case 48: case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57:
    case 64: case 65: case 66: case 67: case 68: case 69: case 70: case 71:
        lua_pushnil(L);
        return 1;
    case 49: case 58: case 59: case 60: case 61: case 62: case 63: return push_text(L, "");
    case 80: case 81: case 82: case 83: case 84: case 85: return datetime(L, code - 80, 0);
    case 90: case 91: case 92: case 93: case 94: case 95: return datetime(L, code - 90, 1);
    case 100: {
        const char *label = get_run_chain_label();
        if (!label) {
            lua_pushnil(L);
            return 1;
        }
        return push_text(L, label);
    }
    case 101:
        // nil unless the cart is running with a non-empty id.
        if (!pstate.running || !pstate.cart_id[0]) {
            lua_pushnil(L);
            return 1;
        }
        return push_text(L, pstate.cart_id);
    case 103: return push_text(L, pstate.run_hash);
    case 104: lua_pushboolean(L, 0); return 1;
    case 106: return param_hash(L);
    case 107: return push_whole(L, pstate.download_result);
    case 108: return push_whole(L, get_serial_sound_queued());
    case 109: return push_whole(L, cconfig.mix_buffer_size / 4);
    case 110: lua_pushboolean(L, pstate.single_step); return 1;
    case 120: lua_pushboolean(L, get_serial_file_remaining() > 0); return 1;
    case 121: lua_pushboolean(L, get_serial_image_file_remaining() > 0); return 1;
    default: return push_whole(L, 0);
    }
}
