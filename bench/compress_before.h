#pragma once
// The code writer as commit 8cef0fb had it, kept as the bench's baseline:
// its match search looked through every earlier start in reach that shares
// the position's 3-byte hash (cheap on ordinary code, dear on texts of few
// letters). Its output is the writer's, byte for byte; only its time is of
// interest here.
#include <cstdint>
#include <cstring>

namespace before {

constexpr int PXA_MAX_TEXT = 65535;

static const uint8_t pxa_magic[4] = {0x00, 'p', 'x', 'a'};

static int hash3(const uint8_t *p) { return (7 * p[0] + 1503 * p[1] + 51717 * p[2]) & 0xFFF; }

// Move-to-front list of byte values: using an entry moves it to position 0.
struct mtf_list {
    uint8_t entry[256];
};

static void mtf_reset(mtf_list *list) {
    for (int i = 0; i < 256; i++) list->entry[i] = (uint8_t)i;
}

static int mtf_find(const mtf_list *list, uint8_t value) {
    for (int i = 0; i < 256; i++)
        if (list->entry[i] == value) return i;
    return 0;  // unreachable: every value is in the list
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

// ---------------------------------------------------------------------------
// Match index of the writer: for every 3-byte hash, the positions holding it
// in ascending order. Kept as module state and reused by every call.

static uint32_t hash_start[4097];        // bucket h spans hash_heap[hash_start[h] .. hash_start[h+1])
static uint16_t hash_heap[PXA_MAX_TEXT];  // positions, bucket by bucket

static void pxa_build_hash_lookup(const uint8_t *text, int length) {
    uint32_t count[4096] = {};
    if (length > PXA_MAX_TEXT) length = PXA_MAX_TEXT;  // positions are 16-bit
    int last = length - 3;
    for (int i = 0; i <= last; i++) count[hash3(text + i)]++;
    uint32_t at = 0;
    for (int h = 0; h < 4096; h++) {
        hash_start[h] = at;
        at += count[h];
    }
    hash_start[4096] = at;
    uint32_t fill[4096];
    std::memcpy(fill, hash_start, sizeof fill);
    for (int i = 0; i <= last; i++) hash_heap[fill[hash3(text + i)]++] = (uint16_t)i;
}

// Bytes the writer has read since the program started: each byte of a text
// and each byte a match search looked at, so that the count follows the
// writer's time whatever the text.
static int64_t bytes_read = 0;

inline int64_t compress_bytes_read() { return bytes_read; }

// Bits a back-reference is charged for by its distance.
static int reference_cost(int d) { return d < 32 ? 10 : d < 1024 ? 16 : 21; }

static void pxa_find_repeatable_block(const uint8_t *text, int pos, int length, int *match_length,
                                      int *distance, int *score) {
    int left = length - pos;
    *match_length = 0;
    if (left < 3) return;
    int h = hash3(text + pos);
    uint32_t first = hash_start[h], end = hash_start[h + 1];
    if (first == end) return;
    if (hash_heap[first] >= pos) {
        *distance = 0;
        *score = -1;
        return;
    }
    // Positions more than 0x7FFF back are skipped; find the first one in reach.
    uint32_t lo = first, hi = end;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (pos - (int)hash_heap[mid] > 0x7FFF) lo = mid + 1;
        else hi = mid;
    }
    const uint8_t *cur = text + pos;
    int best_score = -1, best_len = 0, best_dist = 0;
    int64_t looked_at = 0;
    for (uint32_t k = lo; k < end; k++) {
        looked_at++;
        int j = hash_heap[k];
        if (j >= pos) break;
        int d = pos - j;
        int cost = reference_cost(d);
        // The candidate wins only with a score above the best, which needs a
        // length of at least `need`; test that byte first to skip most losers.
        int need = (best_score + 1) * cost / 256;
        while (need * 256 / cost <= best_score) need++;
        if (need > left) continue;
        const uint8_t *src = text + j;
        // Matching src[t] against cur[t] equals the byte-by-byte copy rule:
        // where src runs into cur, the bytes compared are already matched.
        if (need > 0 && src[need - 1] != cur[need - 1]) continue;
        int m = 0;
        while (m < left && src[m] == cur[m]) m++;
        looked_at += m;
        int s = m * 256 / cost;
        if (s > best_score) {
            best_score = s;
            best_len = m;
            best_dist = d;
        }
    }
    bytes_read += looked_at;
    *match_length = best_len;
    *distance = best_dist;
    *score = best_score;
}

// ---------------------------------------------------------------------------
// Bit writer: module state of the writer, least significant bit first.

static uint8_t *dest_buf;
static int dest_pos;
static int bit;

static void putbit(int value) {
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
// The older format's table of last positions, which the writer kept up to
// date.

static int found[4096];

static void found_update(const uint8_t *text, int from, int to) {
    for (int i = from < 0 ? 0 : from; i <= to; i++) found[hash3(text + i)] = i;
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

static int pxa_compress(const uint8_t *text, uint8_t *out, int n) {
    if (n <= 0) return 0;
    bytes_read += n;
    pxa_build_hash_lookup(text, n);
    for (int &f : found) f = -1;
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
    while (p < n) {
        int m = 0, d = 0, score = 0;
        pxa_find_repeatable_block(text, p, n, &m, &d, &score);
        int x = mtf_find(&list, text[p]);
        bytes_read += x;
        int lit = literal_score(x);
        if (m >= 3 && lit < score && score < 128) {
            // A better match one or two bytes on is worth a literal first.
            for (int q = p + 1; q <= p + 2; q++) {
                int m2 = 0, d2 = 0, s2 = 0;
                pxa_find_repeatable_block(text, q, n, &m2, &d2, &s2);
                if (score * 6 / 5 < s2) {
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

inline int compress_mini(const char *text, uint8_t *out, int length) {
    if (length <= 0) return 0;
    if (length > PXA_MAX_TEXT) {
        std::memcpy(out, text, (size_t)length);
        return length;
    }
    return pxa_compress((const uint8_t *)text, out, length);
}

}  // namespace before
