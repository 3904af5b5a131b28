// Drives the sound engine as a cart can: bytes poked into the sfx and music
// data and the audio registers through console memory, sfx(), music() and
// the sound codes of stat() with any arguments, between runs of the mixer's
// callback of any length, on a clock that moves so fades progress. Each
// input starts from a fresh console state, cart and engine.
#include <cstdint>
#include <cstdlib>

#include "cart/cart.h"
#include "cart/working_state.h"
#include "console/hooks.h"
#include "console/mem.h"
#include "console/sound_api.h"
#include "console/stat.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "lua/lapi.h"
#include "lua/lstate.h"
#include "sound/audio.h"

namespace {

int now = 0;

void *plain_alloc(void *, void *ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

struct input {
    const uint8_t *data;
    size_t size;
    size_t at = 0;
    bool more() const { return at < size; }
    int byte() { return at < size ? data[at++] : 0; }
    int word() { return byte() | byte() << 8; }
    // Small and odd values most of the time, any 16-bit whole number else.
    int number() {
        int b = byte();
        if (b < 0xC0) return static_cast<int8_t>(b);
        return static_cast<int16_t>(word());
    }
};

// Calls f with up to four whole-number arguments, nils now and then.
void call(lua_State *L, lua_CFunction f, input &in) {
    int args = in.byte() % 5;
    lua_pushcfunction(L, f);
    for (int i = 0; i < args; i++) {
        int v = in.number();
        if (v == -128) lua_pushnil(L);
        else lua_pushnumber(L, static_cast<lua_Number>(static_cast<uint32_t>(v) << 16));
    }
    if (lua_pcall(L, args, 0, 0) != LUA_OK) lua_settop(L, 0);
}

// An address a cart reaches the sound through: sfx and music data, the
// effect registers, the mixer bytes from 0x5F54.
int sound_address(input &in) {
    int w = in.word();
    switch (w & 3) {
    case 0: return 0x3100 + (w >> 2) % 0x100;  // music
    case 1:
    case 2: return 0x3200 + (w >> 2) % 0x1100;  // sfx
    default: return (w >> 2) & 1 ? 0x5F40 + (w >> 3) % 4 : 0x5F54 + (w >> 3) % 8;
    }
}

void mix(int samples) {
    static int16_t out[8192];
    mebo_mixer_callback(nullptr, reinterpret_cast<unsigned char *>(out), samples * 2);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool installed = [] {
        vemox_install_console_hooks();
        mebo_clock.get_time = [] { return now; };
        return true;
    }();
    (void)installed;
    pstate = vemox_state{};
    cconfig.headless = 1;
    cconfig.sound_volume = cconfig.music_volume = 256;
    mebo_state.paused = 0;
    mebo_state.audio_pause = 0;
    sound_mix.song_pattern = 0;
    sound_mix.song_pattern_counter = 0;
    fade_vol = 0;
    fade0 = fade1 = fade_len = fade_start_t = 0;
    now = 0;
    mebo_sound_init(22050, 1);
    cconfig.console_mixer = 1;
    wcart.cart = mebo_create_vemox_cart();
    if (!wcart.cart) return 0;
    pstate.running = 1;
    lua_State *L = lua_newstate(plain_alloc, nullptr);

    input in{data, size};
    while (in.more()) {
        switch (in.byte() % 6) {
        case 0:
        case 1: {
            int address = sound_address(in);
            vemox_poke(&pstate, wcart.cart, address, in.byte());
            break;
        }
        case 2: call(L, vx_sfx, in); break;
        case 3: call(L, vx_music, in); break;
        case 4: {
            lua_pushcfunction(L, vx_stat);
            lua_pushnumber(L, static_cast<lua_Number>((16 + in.byte() % 14) << 16));
            if (lua_pcall(L, 1, 1, 0) != LUA_OK) lua_settop(L, 0);
            lua_settop(L, 0);
            break;
        }
        default:
            // Any request length, including past one mixing pass.
            mix(in.word() % 5000);
            now += in.byte() * 4;
            mebo_update_music_fading();
            break;
        }
    }
    for (int tick = 0; tick < 8; tick++) mix(183);

    lua_close(L);
    mebo_stop_all_sounds();
    cmusic_stop(nullptr, 0);
    mebo_destroy_vemox_cart(wcart.cart);
    wcart.cart = nullptr;
    return 0;
}
