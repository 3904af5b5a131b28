#include "cart/compress.h"

#include <cstring>
#include <vector>

#include "cart/hooks.h"
#include "cart/match_index.h"

static_assert(PXA_MAX_TEXT <= MATCH_INDEX_MAX_TEXT, "the writer indexes every text it takes");

// ---------------------------------------------------------------------------
// Shared pieces

static const uint8_t pxa_magic[4] = {0x00, 'p', 'x', 'a'};
static const uint8_t legacy_magic[4] = {':', 'c', ':', 0x00};

// Characters of the older format's one-byte codes 1-59 (index 0 is unused).
static const char legacy_chars[] = "^\n 0123456789abcdefghijklmnopqrstuvwxyz!#%(){}[]<>+=/*:;.,~_";

// Frame-loop glue the older writer appended to carts that defined _update60;
// the reader takes it off again.
static const char legacy_tail_1[] = "if(_update60)_update=function()_update60()_update60()end";
static const char legacy_tail_2[] =
    "if(_update60)_update=function()_update60()_update_buttons()_update60()end";

// Move-to-front list of byte values: using an entry moves it to position 0.
struct mtf_list {
    uint8_t entry[256];
};

static void mtf_reset(mtf_list *list) {
    for (int i = 0; i < 256; i++) list->entry[i] = (uint8_t)i;
}

static int mtf_find(const mtf_list *list, uint8_t value) {
    // Every value is in the list.
    return (int)((const uint8_t *)std::memchr(list->entry, value, 256) - list->entry);
}

static uint8_t mtf_use(mtf_list *list, int pos) {
    uint8_t value = list->entry[pos];
    std::memmove(list->entry + 1, list->entry, (size_t)pos);
    list->entry[0] = value;
    return value;
}

// A literal at list position x takes n one-bits and a zero after its flag,
// then 4 + n bits: positions 0-15, 16-47, 48-111, 112-239, 240-255.
static int literal_prefix_bits(int x) {
    if (x < 16) return 0;
    if (x < 48) return 1;
    if (x < 112) return 2;
    if (x < 240) return 3;
    return 4;
}

int is_compressed_format_header(const uint8_t *bytes, int size) {
    if (bytes == nullptr || size < 4) return 0;
    if (std::memcmp(bytes, legacy_magic, 4) == 0) return 1;
    if (std::memcmp(bytes, pxa_magic, 4) == 0) return 2;
    return 0;
}

// Steps of the writer since the program started, less those of its match
// index (see compress.h).
static int64_t writer_steps = 0;

// What a piece of the writer's work counts (the match index counts its
// own): the writing of a byte of text, a literal (its move-to-front and its
// bits).
constexpr int STEPS_PER_BYTE = 1;
constexpr int STEPS_PER_LITERAL = 60;

int64_t compress_steps_taken() { return writer_steps + pxa_match_steps(); }

// ---------------------------------------------------------------------------
// Bit writer: module state of the writer, least significant bit first.

static uint8_t *dest_buf;
static int dest_pos;
static int bit;

void putbit(int value) {
    uint8_t mask = (uint8_t)(1u << bit);
    // Bits may be written again after a rewind, so clear as well as set.
    if (value) dest_buf[dest_pos] |= mask;
    else dest_buf[dest_pos] &= (uint8_t)~mask;
    if (++bit == 8) {
        bit = 0;
        dest_pos++;
    }
}

static void put_bits(int value, int count) {
    for (int i = 0; i < count; i++) putbit((value >> i) & 1);
}

static int writer_bit_position() { return dest_pos * 8 + bit; }

static void writer_seek(int bit_position) {
    dest_pos = bit_position >> 3;
    bit = bit_position & 7;
}

// ---------------------------------------------------------------------------
// The older format's match search, kept with its table of last positions.

// Positions are 16-bit, as the writer's texts are (NOT_FOUND for none), so
// that a first call touches fewer pages.
constexpr uint16_t NOT_FOUND = 0xFFFF;
static uint16_t found[4096];

static void found_update(const uint8_t *text, int from, int to) {
    for (int i = from < 0 ? 0 : from; i <= to; i++) found[pxa_hash3(text + i)] = (uint16_t)i;
}

int find_repeatable_block(const uint8_t *text, int pos, int length, int *distance) {
    int left = length - pos;
    if (pos < 3 || left < 3) return 0;
    int last = found[pxa_hash3(text + pos)];
    if (last == NOT_FOUND) return 0;
    int window = pos - 3120;
    if (window < 0) window = 0;
    if (last < window || last >= pos) return 0;
    int max_len = left < 17 ? left : 17;
    int best_len = 0, best_start = 0;
    for (int h = window; h <= last; h++) {
        if (text[h] != text[pos]) continue;
        int limit = pos - h < max_len ? pos - h : max_len;
        int m = 0;
        while (m < limit && text[h + m] == text[pos + m]) m++;
        if (m > best_len) {
            best_len = m;
            best_start = h;
        }
    }
    if (best_len > 0) *distance = pos - best_start;
    return best_len;
}

// ---------------------------------------------------------------------------
// `pxa` writer

// Score of a literal at list position x: 256 / its bits.
static int literal_score(int x) {
    if (x < 16) return 42;
    int k = x < 48 ? 5 : x < 112 ? 6 : x < 240 ? 7 : 8;
    return 256 / (2 * k - 2);
}

static void write_reference(int d, int m) {
    int o = d - 1;
    putbit(0);
    if (o <= 31) {
        putbit(1);
        putbit(1);
        put_bits(o, 5);
    } else if (o <= 1023) {
        putbit(1);
        putbit(0);
        put_bits(o, 10);
    } else {
        putbit(0);
        put_bits(o, 15);
    }
    int e = m - 3;
    for (;;) {
        put_bits(e < 7 ? e : 7, 3);
        if (e < 7) break;
        e -= 7;
    }
}

static void write_literal(int x) {
    int n = literal_prefix_bits(x);
    putbit(1);
    for (int i = 0; i < n; i++) putbit(1);
    putbit(0);
    put_bits(x - ((1 << (4 + n)) - 16), 4 + n);
}

// Place the writer can go back to when the steps since it cost more than
// storing their text as a raw run.
struct pxa_checkpoint {
    int bit_position;
    int source;
    mtf_list list;
};

// Bytes of text the writer goes through between reports of its progress:
// half a millisecond at the dearest, so that a caller that waits for a later
// slice there holds a frame little past its budget.
constexpr int WRITER_PIECE = 2048;

static int pxa_compress(const uint8_t *text, uint8_t *out, int n) {
    if (n <= 0) return 0;
    writer_steps += (int64_t)n * STEPS_PER_BYTE;
    // The index is paid before it is built: a spent slice waits for the
    // next here.
    cart_work_progress(CART_WORK_STEP);
    pxa_build_match_index(text, n);
    std::memset(found, 0xFF, sizeof found);
    mtf_list list;
    mtf_reset(&list);
    dest_buf = out;
    dest_pos = 0;
    bit = 0;
    for (uint8_t b : pxa_magic) put_bits(b, 8);
    put_bits(n >> 8, 8);
    put_bits(n & 0xFF, 8);
    put_bits(0, 16);

    pxa_checkpoint cp{writer_bit_position(), 0, list};
    bool raw = false;
    int last_ordinary = 0;

    int p = 0;
    int report_at = WRITER_PIECE;
    while (p < n) {
        if (p >= report_at) {
            cart_work_progress(CART_WORK_STEP);
            report_at = p + WRITER_PIECE;
        }
        pxa_match found = pxa_find_repeatable_block(p);
        int m = found.length, d = found.distance, score = found.score;
        int x = mtf_find(&list, text[p]);
        int lit = literal_score(x);
        if (m >= 3 && lit < score && score < 128) {
            // A better match one or two bytes on is worth a literal first.
            for (int q = p + 1; q <= p + 2; q++) {
                if (score * 6 / 5 < pxa_find_repeatable_block(q).score) {
                    score = 0;
                    break;
                }
            }
        }
        int start = p;
        if (m >= 3 && lit < score) {
            write_reference(d, m);
            p += m;
        } else {
            write_literal(x);
            writer_steps += STEPS_PER_LITERAL;
            mtf_use(&list, x);
            p += 1;
        }
        found_update(text, start - 2, p - 3);

        int used = writer_bit_position() / 8 - cp.bit_position / 8;
        if (used > 31 || p == n) {
            int c = p - cp.source;
            int estimate = cp.source == last_ordinary ? c + 3 : c;
            if (used > estimate) {
                if (raw) {
                    // Continue the previous raw run over its terminating zero.
                    writer_seek(cp.bit_position - 8);
                } else {
                    writer_seek(cp.bit_position);
                    putbit(0);
                    putbit(1);
                    putbit(0);
                    put_bits(0, 10);
                }
                for (int i = cp.source; i < p; i++) put_bits(text[i], 8);
                put_bits(0, 8);
                list = cp.list;
                raw = true;
                cp.bit_position = writer_bit_position();
                cp.source = p;
            } else {
                cp.bit_position = writer_bit_position();
                cp.source = p;
                cp.list = list;
                raw = false;
                last_ordinary = p;
            }
        }
    }
    while (bit != 0) putbit(0);
    int total = dest_pos;
    out[6] = (uint8_t)(total >> 8);
    out[7] = (uint8_t)(total & 0xFF);
    if (n < total) {
        std::memcpy(out, text, (size_t)n);
        return n;
    }
    return total;
}

// The last long text written and its block: a save writes the same code
// twice (to check its size, then into the picture) and a cart may call info()
// every frame. Short texts (a hash's digest) pass by without replacing it.
constexpr int KEPT_TEXT_MIN = 4096;
static std::vector<char> kept_text;
static std::vector<uint8_t> kept_block;

int compress_mini(const char *text, uint8_t *out, int length) {
    if (length <= 0) return 0;
    if (length > PXA_MAX_TEXT) {
        std::memcpy(out, text, (size_t)length);
        return length;
    }
    bool keep = length >= KEPT_TEXT_MIN;
    if (keep && kept_text.size() == (size_t)length && std::memcmp(kept_text.data(), text, (size_t)length) == 0) {
        std::memcpy(out, kept_block.data(), kept_block.size());
        return (int)kept_block.size();
    }
    cart_work_begin();
    int size = pxa_compress((const uint8_t *)text, out, length);
    if (keep) {
        kept_text.assign(text, text + length);
        kept_block.assign(out, out + size);
    }
    return size;
}

// ---------------------------------------------------------------------------
// `pxa` reader

// Bit reader bounded by its input: a read past the end marks it failed.
struct bit_reader {
    const uint8_t *data;
    int size;
    int pos;
    int bit;
    bool failed;
};

static int read_bit(bit_reader *r) {
    if (r->pos >= r->size) {
        r->failed = true;
        return 0;
    }
    int value = (r->data[r->pos] >> r->bit) & 1;
    if (++r->bit == 8) {
        r->bit = 0;
        r->pos++;
    }
    return value;
}

static int read_bits(bit_reader *r, int count) {
    int value = 0;
    for (int i = 0; i < count && !r->failed; i++) value |= read_bit(r) << i;
    return value;
}

// Longest run of length chunks the reader follows, in bits.
static const int max_length_chunk_bits = 100000;

int pxa_decompress(const uint8_t *in, int in_size, char *out, int capacity) {
    if (in == nullptr || out == nullptr || capacity <= 0) return -1;
    if (in_size < 8 || is_compressed_format_header(in, in_size) != 2) return -1;
    int stored = in[4] << 8 | in[5];
    int block = in[6] << 8 | in[7];
    int limit = stored < capacity ? stored : capacity;
    mtf_list list;
    mtf_reset(&list);
    bit_reader r{in, in_size, 8, 0, false};
    int count = 0;
    out[0] = 0;
    while (r.pos < block && count < limit) {
        if (read_bit(&r)) {
            int n = 0;
            while (read_bit(&r)) {
                // Five or more one-bits name a list position above 255.
                if (++n > 4) return -1;
            }
            int x = read_bits(&r, 4 + n) + (1 << (4 + n)) - 16;
            if (r.failed || x > 255) return -1;
            out[count++] = (char)mtf_use(&list, x);
        } else {
            int o;
            if (read_bit(&r)) {
                bool short_field = read_bit(&r);
                o = read_bits(&r, short_field ? 5 : 10);
                if (r.failed) return -1;
                if (!short_field && o == 0) {
                    // Raw run of bytes up to a 0 byte.
                    while (count < limit) {
                        int value = read_bits(&r, 8);
                        if (r.failed) return -1;
                        if (value == 0) break;
                        out[count++] = (char)value;
                    }
                    if (count < capacity) out[count] = 0;
                    continue;
                }
            } else {
                o = read_bits(&r, 15);
            }
            int length = 3, chunk_bits = 0;
            for (;;) {
                int chunk = read_bits(&r, 3);
                if (r.failed) return -1;
                length += chunk;
                chunk_bits += 3;
                if (chunk != 7) break;
                if (chunk_bits >= max_length_chunk_bits) return -1;
            }
            if (r.failed) return -1;
            int distance = o + 1;
            if (distance > count) return -1;
            if (length > capacity - count) {
                // Only a text longer than the buffer may end at the buffer's end.
                if (stored > capacity) break;
                return -1;
            }
            for (int i = 0; i < length; i++, count++) out[count] = out[count - distance];
        }
        if (count < capacity) out[count] = 0;
    }
    return 0;
}

// ---------------------------------------------------------------------------
// Older format reader

static int legacy_decompress(const uint8_t *in, int in_size, char *out, int capacity) {
    std::memset(out, 0, (size_t)capacity);
    if (in_size < 8) return -1;
    int stored = in[4] << 8 | in[5];
    if (capacity < stored) return 1;
    int pos = 8, count = 0;
    while (count < stored) {
        if (pos >= in_size) return -1;
        int code = in[pos++];
        if (code == 0) {
            if (pos >= in_size) return -1;
            out[count++] = (char)in[pos++];
        } else if (code < 60) {
            out[count++] = legacy_chars[code];
        } else {
            if (pos >= in_size) return -1;
            int c = in[pos++];
            int length = (c >> 4) + 2;
            int distance = ((code - 60) << 4) | (c & 15);
            if (distance > count) return -1;
            // Copies stop at the stored length, which the buffer holds.
            for (int i = 0; i < length && count < stored; i++, count++)
                out[count] = out[count - distance];
        }
    }
    int length = stored;
    auto cut_tail = [&](const char *tail) {
        int tail_len = (int)std::strlen(tail);
        if (length >= tail_len && std::memcmp(out + length - tail_len, tail, (size_t)tail_len) == 0) {
            length -= tail_len;
            std::memset(out + length, 0, (size_t)tail_len);
        }
    };
    cut_tail(legacy_tail_1);
    cut_tail(legacy_tail_2);
    return length;
}

int decompress_mini(const uint8_t *in, int in_size, char *out, int capacity) {
    if (in == nullptr || out == nullptr || capacity <= 0) return -1;
    switch (is_compressed_format_header(in, in_size)) {
    case 1: return legacy_decompress(in, in_size, out, capacity);
    case 2: return pxa_decompress(in, in_size, out, capacity);
    default: return 0;
    }
}
