#include "console/serial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "cart/cart.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "console/api_args.h"
#include "console/mem.h"
#include "console/gpio.h"
#include "console/host_work.h"
#include "console/present.h"
#include "console/script_services.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/mebo.h"
#include "lua/lcpu.h"
#include "lua/lcut.h"

namespace {

uint8_t *spi_temp_buffer;

// The sound queue is appended on the main thread and drained on the audio
// thread; the lock keeps the two apart.
std::mutex sound_lock;
uint8_t serial_sound_buffer[SERIAL_SOUND_QUEUE];
int serial_sound_buffer_pos;

struct dropped_buffer {
    uint8_t *data;
    int length, position;
};
dropped_buffer serial_file_buffer, serial_file_buffer2;

int peek(int address) { return vemox_peek(&pstate, pstate.work->cart, address); }
void poke(int address, int value) { vemox_poke(&pstate, pstate.work->cart, address, value); }

// The stream and the channel records as the first "serial" call finds them.
void serial_init() {
    if (pstate.vemox_serial_inited) return;
    std::memset(pstate.gpio_out, 0, GPIO_STREAM_SIZE);
    for (serial_channel_record &r : pstate.serial_channel) r = {};
    pstate.vemox_serial_inited = 1;
}

void empty_stream() {
    std::memset(pstate.gpio_out, 0, GPIO_STREAM_SIZE);
    static_cast<vemox_gpio_stream &>(pstate) = vemox_gpio_stream{};
    if (spi_temp_buffer) std::memset(spi_temp_buffer, 0, SERIAL_LOOPBACK_SIZE);
}

void close_gpio_record() {
    if (pstate.gpio_bpos <= 0) return;
    pstate.gpio_out[pstate.gpio_blen_pos] = (uint8_t)pstate.gpio_bpos;
    pstate.gpio_out[pstate.gpio_blen_pos + 1] = (uint8_t)(pstate.gpio_bpos >> 8);
    pstate.gpio_pos0 += (pstate.gpio_bpos + 7) / 8;
    pstate.gpio_bpos = 0;
}

void start_gpio_record(int ch) {
    close_gpio_record();
    pstate.gpio_out[pstate.gpio_pos0] = (uint8_t)ch;
    pstate.gpio_out[pstate.gpio_pos0 + 1] = 0;
    pstate.gpio_blen_pos = pstate.gpio_pos0 + 2;
    pstate.gpio_pos0 += 4;
    pstate.gpio_bpos = 0;
    pstate.last_gpio_channel = ch;
}

int write_gpio_stream(int ch, int address, int nbits) {
    // Records split where their 16-bit bit count would overflow; the room
    // asked for counts the extra headers.
    long long bits = (long long)pstate.gpio_bpos + nbits;
    if (pstate.gpio_pos0 + (bits + 7) / 8 + 4 * (bits / GPIO_RECORD_BITS) > GPIO_STREAM_LIMIT) {
        // Nothing moves; what earlier calls stored stays to be delivered.
        shell_show_message("serial buffer overflow", 1000);
        return 0;
    }
    if (ch != pstate.last_gpio_channel || ch == SERIAL_GPIO_COUNT) start_gpio_record(ch);
    if (ch == SERIAL_GPIO_COUNT) {
        int bytes = nbits / 8;
        pstate.gpio_out[pstate.gpio_pos0] = (uint8_t)bytes;
        pstate.gpio_out[pstate.gpio_pos0 + 1] = (uint8_t)(bytes >> 8);
        pstate.gpio_bpos = 16;
        return nbits;
    }
    int byte = 0;
    for (int j = 0; j < nbits; j++) {
        if ((j & 7) == 0) byte = peek(address + j / 8);
        if (pstate.gpio_bpos == GPIO_RECORD_BITS) start_gpio_record(ch);
        if (byte >> (j & 7) & 1) pstate.gpio_out[pstate.gpio_pos0 + pstate.gpio_bpos / 8] |= (uint8_t)(1 << (pstate.gpio_bpos & 7));
        pstate.gpio_bpos++;
    }
    return nbits;
}

int loop_back(int address, int nbits) {
    if (!spi_temp_buffer) spi_temp_buffer = (uint8_t *)mebo_calloc(SERIAL_LOOPBACK_SIZE);
    if (!spi_temp_buffer) return 0;
    int bytes = (nbits + 7) / 8;
    if (bytes > SERIAL_LOOPBACK_SIZE) bytes = SERIAL_LOOPBACK_SIZE;
    for (int i = 0; i < bytes; i++) spi_temp_buffer[i] = (uint8_t)peek(address + i);
    for (int i = 0; i < bytes; i++) poke(address + i, spi_temp_buffer[i]);
    return nbits;
}

int read_dropped(dropped_buffer &b, int address, int nbits) {
    int wanted = nbits / 8;
    if (wanted == 0) {
        spend_cpu(nbits * 8);
        return nbits;
    }
    if (b.position >= b.length) {
        spend_cpu(0);
        return 0;
    }
    int j = 0;
    while (j < wanted && b.position < b.length) poke(address + j++, b.data[b.position++]);
    if (j == wanted) {
        spend_cpu(nbits * 8);
        return nbits;
    }
    spend_cpu(j * 64);
    return j * 8;
}

int queue_sound(int address, int nbits) {
    int wanted = nbits / 8;
    int room;
    {
        std::lock_guard<std::mutex> hold(sound_lock);
        room = SERIAL_SOUND_QUEUE - serial_sound_buffer_pos;
    }
    // Only this thread appends, so the room can only grow meanwhile. Memory
    // is read outside the lock: a read may raise a script error.
    int n = std::min(wanted, room);
    uint8_t bytes[SERIAL_SOUND_QUEUE];
    for (int i = 0; i < n; i++) bytes[i] = (uint8_t)peek(address + i);
    std::lock_guard<std::mutex> hold(sound_lock);
    if (n > 0) std::memcpy(serial_sound_buffer + serial_sound_buffer_pos, bytes, n);
    serial_sound_buffer_pos += n;
    return nbits;
}

void set_dropped(dropped_buffer &b, const uint8_t *data, int length) {
    uint8_t *copy = length > 0 ? (uint8_t *)mebo_malloc(length) : nullptr;
    if (length > 0 && !copy) return;
    if (copy) std::memcpy(copy, data, length);
    mebo_free(b.data);
    b.data = copy;
    b.length = length;
    b.position = 0;
}

void set_parameter(serial_channel_record *r, const char *key, size_t key_length, int value) {
    struct {
        const char *name;
        int serial_channel_record::*field;
    } static const keys[] = {
        {"freq", &serial_channel_record::freq},     {"dma", &serial_channel_record::dma},
        {"type", &serial_channel_record::type},     {"brightness", &serial_channel_record::brightness},
        {"invert", &serial_channel_record::invert}, {"leds", &serial_channel_record::leds},
    };
    for (auto &k : keys)
        if (std::strlen(k.name) == key_length && std::strncmp(k.name, key, key_length) == 0) r->*k.field = value;
}

bool is_lower(int c) { return c >= 'a' && c <= 'z'; }
bool is_space(int c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The numeral at the start of a parameter's value: a sign, then digits, the
// first of them not '0' at `significant`.
struct numeral {
    const char *start = nullptr, *digits = nullptr, *significant = nullptr, *end = nullptr;
    bool negative = false;
};

numeral scan_numeral(const char *start) {
    numeral n;
    n.start = start;
    n.negative = *start == '-';
    n.digits = start + (*start == '+' || *start == '-');
    n.significant = n.digits;
    while (*n.significant == '0') n.significant++;
    n.end = n.significant;
    while (is_digit(*n.end)) n.end++;
    return n;
}

// The number "%d" reads from the numeral cut at `stop`, without reading
// its digits again: a value past a long's range is the nearest long, which
// is then cut to an int. False when no digit comes before stop.
bool numeral_value(const numeral &n, const char *stop, int *value) {
    const char *end = std::min(n.end, stop);
    if (end <= n.digits) return false;
    uint64_t v = 0;
    bool past = end - n.significant > 19;  // 19 digits fit in 64 bits, unsigned
    for (const char *d = n.significant; !past && d < end; d++) v = v * 10 + (uint64_t)(*d - '0');
    constexpr uint64_t long_max = INT64_MAX;
    int64_t whole;
    if (n.negative)
        whole = past || v > long_max + 1 ? INT64_MIN : (int64_t)(0 - v);
    else
        whole = past || v > long_max ? INT64_MAX : (int64_t)v;
    *value = (int)(uint32_t)(uint64_t)whole;
    return true;
}

// Words of a parameter text read between a charge and the next.
constexpr int WORDS_PER_PIECE = 64;

// Charges the words read since the last charge and, with a run to park,
// ends the slice there once the budget is spent.
void pay_words(lua_State *L, int words, int *paid_words) {
    if (words <= *paid_words) return;
    host_work_charge(HOST_PARAMETER_READ, words - *paid_words);
    *paid_words = words;
    if (L) lua_cut_when_spent(L);
}

}  // namespace

serial_channel_record *allocate_channel(int ch) {
    if (ch < 0 || ch >= SERIAL_CHANNELS) return nullptr;
    serial_init();
    serial_channel_record &r = pstate.serial_channel[ch];
    if (!r.in_use) r = {ch, ch / 256, ch & 255, 10, 50000, 0x100800, 55, 0, 0, 0, 1};
    return &r;
}

int write_to_serial_channel(int ch, int address, int nbits) {
    if (nbits <= 0 || ch < 0 || ch >= SERIAL_CHANNELS) return 0;
    serial_channel_record *record = allocate_channel(ch);
    if (!record) return 0;
    int result = 0;
    if (ch < 256) {
        result = write_gpio_stream(ch, address, nbits);
        if (result == 0) return 0;
    } else if (ch == SERIAL_LOOPBACK || ch == SERIAL_LOOPBACK_2) {
        result = loop_back(address, nbits);
    } else if (ch == SERIAL_DROPPED_FILE) {
        return read_dropped(serial_file_buffer, address, nbits);
    } else if (ch == SERIAL_DROPPED_IMAGE) {
        return read_dropped(serial_file_buffer2, address, nbits);
    } else if (ch == SERIAL_SOUND_OUT) {
        result = queue_sound(address, nbits);
    }
    record->written = 1;
    return result;
}

void set_serial_parameters(lua_State *L, int ch, const char *text) {
    serial_channel_record *r = allocate_channel(ch);
    if (!r || r->written || !text) return;
    size_t length = std::strlen(text);
    const char *text_end = text + length;
    // Each byte is read a few times at most, whatever the text: charged by
    // its length, which leaves short texts free.
    lua_charge_bytes(length);
    int value;
    if (text[0] > '/' && (text[1] == 0 || text[1] <= '9')) {
        if (numeral_value(scan_numeral(text), text_end, &value)) r->freq = value;  // no number: freq stays
        return;
    }
    // A word runs to a space or its 1023rd byte, and the next one may begin
    // inside it. The first space, the first colon and the numeral after it
    // are each found once and serve every word that begins before them.
    const char *space = nullptr, *colon = nullptr;
    numeral number;
    int words = 0, paid_words = 0;
    const char *p = text;
    if (p[0] <= '/')
        while (*p == ' ') p++;
    while (*p) {
        while (is_space(*p)) p++;
        const char *word = p;
        if (!space || space < word) {
            space = word;
            while (space < text_end && !is_space(*space)) space++;
        }
        const char *end = space - word > 1023 ? word + 1023 : space;
        if (word == end) break;
        if (!colon || colon < word) {
            colon = static_cast<const char *>(std::memchr(word, ':', text_end - word));
            if (!colon) colon = text_end;
        }
        if (colon >= end) break;
        if (number.start != colon + 1) number = scan_numeral(colon + 1);
        value = 0;
        numeral_value(number, end, &value);
        set_parameter(r, word, colon - word, value);
        // Each word read costs as much as a few dozen bytes of other text
        // work: past the few an ordinary text holds, it is charged. A charge
        // and a look at the budget cost more than a word, so they come a
        // piece of words at a time.
        if (++words - paid_words >= WORDS_PER_PIECE) pay_words(L, words, &paid_words);
        // On to the next word that begins with a lowercase letter.
        p++;
        while (is_lower(*p)) p++;
        while (*p && !is_lower(*p)) p++;
    }
    pay_words(nullptr, words, &paid_words);
}

int vx_serial(lua_State *L) {
    int nargs = lua_gettop(L);
    int ch = arg_int(L, 1);
    if (nargs == 2 && lua_type(L, 2) == LUA_TSTRING) {
        set_serial_parameters(L, ch, lua_tostring(L, 2));
        return 0;
    }
    int address = arg_int(L, 2);
    int nbits = arg_num(L, 3) >> 13;  // the length counts bytes, in eighths
    long long total = 0, charged = 0;
    int repeat = nargs > 3 ? arg_int(L, 4) : 1;
    // Charged as it goes: a long repeat stops where the budget runs out.
    for (int i = 0; i < repeat; i++) {
        int moved = write_to_serial_channel(ch, address, nbits);
        if (moved == 0) break;  // a full stream or an empty source: the repeats would move nothing
        total += moved;
        long long due = total / 64 - charged;
        charged += due;
        if (due > 0 && !spend_cpu_within_budget((int)due)) break;
    }
    if (charged == 0) spend_cpu(0);
    lua_pushnumber(L, (lua_Number)(uint32_t)(total << 13));
    return 1;
}

void serial_init_runtime() {
    {
        std::lock_guard<std::mutex> hold(sound_lock);
        serial_sound_buffer_pos = 0;
    }
    if (!pstate.vemox_serial_inited) return;
    for (serial_channel_record &r : pstate.serial_channel)
        if (r.in_use) {
            r = {};
            r.in_use = 1;
        }
    empty_stream();
}

void serial_exit_runtime() {}

void serial_init_frame() {
    if (pstate.vemox_serial_inited) empty_stream();
}

void serial_end_frame() {
    if (!pstate.vemox_serial_inited) return;
    close_gpio_record();
    int end = pstate.gpio_pos0;
    for (int at = 0; at + 4 <= end;) {
        int channel = pstate.gpio_out[at], high = pstate.gpio_out[at + 1];
        int bits = pstate.gpio_out[at + 2] | pstate.gpio_out[at + 3] << 8;
        if (high) {
            at += 4;
        } else if (channel == SERIAL_GPIO_COUNT) {
            at += 6;
        } else {
            int bytes = (bits + 7) / 8;
            for (int i = 0; i < bytes && at + 4 + i < GPIO_STREAM_SIZE; i++) gpio_write(channel, pstate.gpio_out[at + 4 + i]);
            at += 4 + bytes;
        }
    }
    empty_stream();
}

int serial_return(int count) {
    spend_cpu(count * 8);
    return count;
}

void reset_serial_file_buffers() {
    serial_file_buffer.length = serial_file_buffer.position = 0;
    serial_file_buffer2.length = serial_file_buffer2.position = 0;
}

int get_serial_file_remaining() { return serial_file_buffer.length - serial_file_buffer.position; }
int get_serial_image_file_remaining() { return serial_file_buffer2.length - serial_file_buffer2.position; }

int get_serial_sound_queued() {
    std::lock_guard<std::mutex> hold(sound_lock);
    return serial_sound_buffer_pos;
}

void serial_set_dropped_file(cfile *stream) {
    if (stream && stream->kind == CFILE_MEMORY) set_dropped(serial_file_buffer, stream->data, stream->size);
}

void serial_set_dropped_image_file(cbitmap *bitmap) {
    if (!bitmap || bitmap->depth != 8) return;
    int w = bitmap->width, h = bitmap->height;
    int length = w * h + 4;
    uint8_t *data = (uint8_t *)mebo_malloc(length);
    if (!data) return;
    data[0] = (uint8_t)w;
    data[1] = (uint8_t)(w >> 8);
    data[2] = (uint8_t)h;
    data[3] = (uint8_t)(h >> 8);
    for (int y = 0; y < h; y++) std::memcpy(data + 4 + y * w, bitmap->rows[y], w);
    set_dropped(serial_file_buffer2, data, length);
    mebo_free(data);
}

namespace {

// A cart file dropped on the window is not loaded by the player.
bool is_cart_file(const char *path) {
    int text_error = wcart.cart_load_error, png_error = wcart.png_load_error;
    vemox_cart *cart = load_vemox_cart_any_format(path);
    wcart.cart_load_error = text_error;
    wcart.png_load_error = png_error;
    if (!cart) return false;
    mebo_destroy_vemox_cart(cart);
    return true;
}

void take_dropped_picture(const char *path) {
    cbitmap *picture = mebo_load_png(path);
    if (!picture) return;
    if (shell_link.backup_gfx) shell_link.backup_gfx();
    cbitmap *indexed = mebo_create_bitmap(picture->width, picture->height, 8);
    if (indexed) {
        vemox_convert_bitmap_to_screen_pal(picture, indexed, mebo_palette);
        if (indexed->width > SERIAL_DROPPED_IMAGE_SIDE || indexed->height > SERIAL_DROPPED_IMAGE_SIDE)
            shell_show_message("image is too large (128 max)", 2000);
        else
            serial_set_dropped_image_file(indexed);
        mebo_destroy_bitmap(indexed);
    }
    mebo_destroy_bitmap(picture);
}

void take_dropped_file(const char *path) {
    cbuffer *data = mebo_load_file(path);
    if (!data) return;  // unreadable: the last dropped file stays
    if (data->size > SERIAL_DROPPED_FILE_MAX)
        shell_show_message("file is too large (256k max)", 2000);
    else
        serial_set_dropped_file(data);
    mebo_destroy_buffer(data);
}

}  // namespace

void handle_dropped_file() {
    char *path = mebo_state.dropped_file;
    if (!path[0]) return;
    if (is_cart_file(path))
        shell_show_message("can not load", 2000);
    else if (std::strstr(path, "vxm.png"))
        shell_show_message("vxm.png not supported", 2000);
    else if (std::strstr(path, ".png"))
        take_dropped_picture(path);
    else
        take_dropped_file(path);
    path[0] = 0;
}

void mix_serial_sound_buffer(int16_t *samples, int count) {
    std::lock_guard<std::mutex> hold(sound_lock);
    if (serial_sound_buffer_pos <= 0 || !samples) return;
    int m = count / 4 < serial_sound_buffer_pos ? count / 4 : serial_sound_buffer_pos;
    for (int k = 0; k < m; k++) {
        int add = (serial_sound_buffer[k] - 128) * 256;
        for (int i = 4 * k; i < 4 * k + 4; i++) samples[i] = (int16_t)(uint16_t)(samples[i] + add);
    }
    serial_sound_buffer_pos -= m;
    std::memmove(serial_sound_buffer, serial_sound_buffer + m, serial_sound_buffer_pos);
}
