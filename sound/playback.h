#pragma once
// Starting, stopping and querying the console's sound effects and songs on
// the mixer channels. Main thread only; each operation takes the audio lock
// around the channels it changes.
struct sfx_record;
struct vemox_cart;

// Plays sfx from note `offset` for `length` notes (0: without end) on
// `channel` (-1: chosen by the mixer mode's rules; 0-15: that channel,
// whatever it plays). With no sfx it stops instead: the given channel, or
// with -1 channels 0-3 (console mixer mode) or all. The channel used, or -1.
int mebo_play_sfx_ex(sfx_record *sfx, int offset, int length, vemox_cart *cart, int channel);
// Stops sfx wherever it plays, then plays it on a chosen channel without a
// cart (no instruments). No sfx: stops every channel outside a song.
int mebo_play_sfx(sfx_record *sfx);
int mebo_play_sfx_cart(sfx_record *sfx, vemox_cart *cart);
// Stops every channel playing sfx, song channels included; null stops every
// channel outside a song.
void mebo_stop_sfx(sfx_record *sfx);
// Lets the looping sfx on the channel play on past its loop end.
void mebo_release_looping_vemox_channel(int channel);
// Stops the song channels of the cart; null stops every song channel.
void mebo_stop_vemox_song(vemox_cart *cart);
// Starts the cart's song at pattern on channels 4-7, fading in over fade_ms.
void mebo_play_vemox_song(vemox_cart *cart, int pattern, int fade_ms);
void mebo_stop_all_sounds();

// Queries.
int mebo_sfx_is_playing(sfx_record *sfx);
// Pattern of the first song channel of the cart (any cart for null), or -1.
int mebo_vemox_song_is_playing(vemox_cart *cart);
// Note index the sfx is at on the first channel playing it, or -1.
int mebo_get_sfx_playing_note(sfx_record *sfx);
sfx_record *mebo_get_vemox_channel_sfx(int channel);
// Ticks into the current pattern: the largest tick among the song channels.
int mebo_get_vemox_song_ticks();
// Draws one line per mixer channel on the back page.
void debug_vemox_channels();
