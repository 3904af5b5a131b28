#pragma once
// Serial channels: the console's outside connections. Channels 0-254 feed a
// bit stream that each flip delivers to the GPIO bytes (channel 255 marks a
// byte count in it); 0x100 and 0x101 loop back; 0x800 reads a file dropped
// on the window and 0x802 the pixels of a dropped picture; 0x808 queues
// 8-bit sound that the mixer adds to its output. Also the handling of
// dropped files and the mixer's post-mix hook.
#include <cstdint>

#include "lua/lua.h"

constexpr int SERIAL_CHANNELS = 4096;
constexpr int GPIO_STREAM_SIZE = 262144;
// The stream refuses a write that would end past this byte.
constexpr int GPIO_STREAM_LIMIT = GPIO_STREAM_SIZE - 6;
// Most data bits in one record (its count is 16 bits): a longer write goes
// on in a new record of the same channel.
constexpr int GPIO_RECORD_BITS = 65528;
constexpr int SERIAL_LOOPBACK_SIZE = 32768;
constexpr int SERIAL_SOUND_QUEUE = 2048;
constexpr int SERIAL_DROPPED_FILE_MAX = 262144;
constexpr int SERIAL_DROPPED_IMAGE_SIDE = 128;

enum {
    SERIAL_GPIO_COUNT = 255,  // a record holding a byte count
    SERIAL_LOOPBACK = 0x100,
    SERIAL_LOOPBACK_2 = 0x101,
    SERIAL_DROPPED_FILE = 0x800,
    SERIAL_DROPPED_IMAGE = 0x802,
    SERIAL_SOUND_OUT = 0x808,
};

// A channel's parameters. Nothing reads them in these builds; they can be
// set only before the channel's first write of a run.
struct serial_channel_record {
    int channel, group, index;  // channel, channel / 256, channel & 255
    int dma, freq, type, brightness, invert, leds;
    int written;
    int in_use;  // made by the channel's first use; a run's start zeroes the rest
};

// The channels' records and the stream are pstate's serial fields
// (console/state.h).

// "serial(channel, address, length[, repeat])" or "serial(channel, text)".
int vx_serial(lua_State *L);
// Moves nbits bits between console memory at address and the channel; the
// bits moved. Channels outside 0-4095 move nothing.
int write_to_serial_channel(int ch, int address, int nbits);
// "freq:1000 leds:30" style keys, or a bare number for freq.
// Words past the first few are charged, and a long text goes on in a later
// slice once the budget is spent (L null: a host without a budget).
void set_serial_parameters(lua_State *L, int ch, const char *text);
serial_channel_record *allocate_channel(int ch);

// A run starts: the sound queue empty, the channel records zero, the stream
// empty.
void serial_init_runtime();
void serial_exit_runtime();
// Every flip: the stream's records go to the GPIO bytes, then it is emptied.
void serial_end_frame();
void serial_init_frame();
int serial_return(int count);

// Dropped files and pictures: forgotten when a run starts; each is read
// from its start on its channel.
void reset_serial_file_buffers();
int get_serial_file_remaining();
int get_serial_image_file_remaining();
// Bytes waiting in the sound queue.
int get_serial_sound_queued();
// Copies the stream's bytes as the dropped file.
struct cfile;
void serial_set_dropped_file(cfile *stream);
// Width and height (u16 little-endian each), then one colour index per
// pixel, rows top to bottom.
struct cbitmap;
void serial_set_dropped_image_file(cbitmap *bitmap);
// Takes the framework's dropped-file path, once per update.
void handle_dropped_file();

// The mixer's post-mix hook (audio thread): each queued byte b adds
// (b - 128) * 256 to four samples, wrapping at 16 bits.
void mix_serial_sound_buffer(int16_t *samples, int count);
