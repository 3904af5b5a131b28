/*
 * Carries out the cart's sfx and music calls on the mixer, first releasing any audio hold a
 * stopped cart left when a sound is typed at the prompt. Arguments are checked or clamped before
 * anything reaches the mixer. sfx charges 16 cycles only when it starts a sound, while music
 * charges 16 on every call.
 */
#include "console/sound_api.h"

#include "cart/cart.h"
#include "cart/working_state.h"
#include "console/api_args.h"
#include "console/script_services.h"
#include "console/state.h"
#include "framework/mebo.h"
#include "sound/music.h"
#include "sound/playback.h"

// A sound typed at the prompt while a stopped cart holds the audio first
// clears whatever the cart left and lets the mixer play again.
static void release_audio_hold() {
    if (pstate.running || !mebo_state.audio_pause) return;
    cmusic_stop(nullptr, 0);
    mebo_stop_all_sounds();
    mebo_state.audio_pause = 0;
}

static sfx_record *cart_sfx(int n) { return wcart.cart ? &wcart.cart->sfx[n] : nullptr; }

int vx_sfx(lua_State *L) {
    release_audio_hold();
    int args = lua_gettop(L);
    if (args == 0) return 0;
    int n = arg_int(L, 1);
    int channel = args >= 2 ? arg_int(L, 2) : -1;
    // A missing channel reads as -1; values outside -2 to 3 do nothing.
    if (channel < -2 || channel > 3) return 0;
    int offset = arg_int(L, 3), length = arg_int(L, 4);
    // n of -1 hands the mixer a null sfx for the channel, and does nothing with channel -2.
    if (n == -1) {
        if (channel != -2) mebo_play_sfx_ex(nullptr, 0, 0, wcart.cart, channel);
        return 0;
    }
    if (n == -2) {
        if (channel >= 0) mebo_release_looping_vemox_channel(channel);
        return 0;
    }
    if (channel == -2) {
        if (n >= 0 && n <= 63) mebo_stop_sfx(cart_sfx(n));
        return 0;
    }
    // Numbers clamp rather than fail: n 70 plays sfx 63 and offset -5 starts at 0. The length goes
    // through as given.
    n = n < 0 ? 0 : n > 63 ? 63 : n;
    offset = offset < 0 ? 0 : offset > 31 ? 31 : offset;
    sfx_record *sfx = cart_sfx(n);
    if (!sfx) return 0;
    mebo_stop_sfx(sfx);
    mebo_play_sfx_ex(sfx, offset, length, wcart.cart, channel);
    spend_cpu(16);
    return 0;
}

int vx_music(lua_State *L) {
    release_audio_hold();
    int n = arg_int(L, 1), fade = arg_int(L, 2), mask = arg_int(L, 3);
    if (n == -1) {
        cmusic_stop(nullptr, fade);
    } else {
        mebo_play_vemox_song(wcart.cart, n < 0 ? 0 : n > 63 ? 63 : n, fade);
        // The mask is stored only when a song starts; a stop keeps the previous one.
        pstate.music_mask = mask;
    }
    spend_cpu(16);
    return 0;
}
