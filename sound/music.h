#pragma once
// Music objects over XM modules, and the music fade shared by the console's
// songs and XM music.
#include "framework/disk.h"
#include "framework/shared_word.h"

struct xm_module;

struct cmusic {
    xm_module *module;  // owned; null when none is loaded
};

cmusic *mebo_create_music();
void mebo_destroy_music(cmusic *music);
// 0 on success, 1 on failure (the object then holds no module).
int cmusic_load(cmusic *music, const char *path);
int cmusic_load_from_file(cmusic *music, cfile *f);
// Plays the module from order `position`, fading in over fade_ms.
void cmusic_play(cmusic *music, int fade_ms, int position, int loop);
// Fades all music out over fade_ms (0: stops at once). The object is ignored.
void cmusic_stop(cmusic *music, int fade_ms);
void disable_music(cmusic *music);
cmusic *mebo_get_current_music();
// One step of the fade; the frame loop calls it every pass.
void mebo_update_music_fading();
int mebo_music_is_playing();
// 0 not fading, 1 fading in, 2 fading out.
int mebo_music_get_fading_state();

// Stops the song channels and XM music.
void mebo_stop_all_music();

// Fade state (16.16 volumes, times in ms of mebo_get_time). The mixer reads
// fade_vol on the audio thread; the rest is the main thread's.
extern shared_int fade_vol;
extern int fade0, fade1, fade_len, fade_start_t;
extern std::atomic<cmusic *> mebo_current_music;
