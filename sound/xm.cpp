/*
 * Loads, saves and plays tracker modules in the extended module layout, keeping one 16-bit sample
 * per instrument. Loading goes through an xm_reader that zero-fills short reads and keeps the
 * first reason to refuse, so any failed check ends the load and the partly built module is
 * destroyed. Saving repacks cells and delta-encodes samples through a checked_writer whose failed
 * flag turns any write error into a result of 1. Playback needs mebo_mix_xm_init before
 * mebo_mix_xm_chunk. The play state then advances tick by tick: it reads rows on tick 0, updates
 * pitch and envelopes on every tick, renders each channel into its buffer, and crossfades from a
 * shadow copy of the channel taken before the tick.
 */
#include "sound/xm.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "framework/disk.h"
#include "framework/math.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/streamcheck.h"
#include "sound/sample.h"
#include "sound/wrap_int.h"

xm_playstate ps0;

// Periods of 12 semitones in 8 fine steps each, from the published format.
static const uint32_t ptab[96] = {
    907, 900, 894, 887, 881, 875, 868, 862, 856, 850, 844, 838, 832, 826, 820, 814,
    808, 802, 796, 791, 785, 779, 774, 768, 762, 757, 752, 746, 741, 736, 730, 725,
    720, 715, 709, 704, 699, 694, 689, 684, 678, 675, 670, 665, 660, 655, 651, 646,
    640, 636, 632, 628, 623, 619, 614, 610, 604, 601, 597, 592, 588, 584, 580, 575,
    570, 567, 563, 559, 555, 551, 547, 543, 538, 535, 532, 528, 524, 520, 516, 513,
    508, 505, 502, 498, 494, 491, 487, 484, 480, 477, 474, 470, 467, 463, 460, 457,
};

static const int effect_arpeggio = 0, effect_slide_up = 1, effect_slide_down = 2, effect_portamento = 3,
                 effect_vibrato = 4, effect_volume_down = 10, effect_jump = 11;
static const int header_size = 276, instrument_header_size = 263, sample_header_size = 40;
static const int type_16bit = 0x10;
static const char module_id[] = "Extended Module: ";
static const char tracker_name[] = "vemox               ";  // 20 bytes
static const int builtin_length = 1024;
// A sample header as this reader takes it, size word to sample name.
static const int sample_header_bytes = 4 + 96 + 96 + 14 + 2 + 22 + 12 + 6 + 22;

// ---------------------------------------------------------------- module records

static void free_instrument(xm_instrument &ins) {
    // Clearing the pointer means a later free of the same instrument, from read_sample or
    // mebo_destroy_xm, never sees the old block.
    mebo_free(ins.data);
    ins.data = nullptr;
}

// The record is zeroed, so patterns and instruments stay null and counts stay zero until
// read_module fills them; mebo_destroy_xm relies on those nulls for a module refused halfway.
xm_module *mebo_create_xm() { return (xm_module *)mebo_calloc(sizeof(xm_module)); }

void mebo_destroy_xm(xm_module *module) {
    if (!module) return;
    // Instruments run from 0 to instrument_count inclusive, because read_module allocates one
    // extra slot for the built-in instrument at index 0.
    if (module->instruments)
        for (int i = 0; i <= module->instrument_count; i++) free_instrument(module->instruments[i]);
    mebo_free(module->instruments);
    mebo_free(module->patterns);
    mebo_free(module);
}

// ---------------------------------------------------------------- loading

namespace {
// Little-endian reader over a cfile, used by every load step. It never stops on a short read, so
// each caller checks sizes itself and reports through refuse.
struct xm_reader {
    cfile *f;
    const char *fault;  // first reason to refuse the module

    // Missing bytes at the end of the stream read as zeros.
    void bytes(void *dst, int n) {
        // Zeroing first means a read that comes up short leaves the rest of dst as zeros rather
        // than stale bytes.
        memset(dst, 0, (size_t)n);
        if (n > 0) mebo_fread(dst, 1, n, f);
    }
    int u8() {
        uint8_t v;
        bytes(&v, 1);
        return v;
    }
    int s8() { return (int8_t)u8(); }
    int u16() {
        uint8_t b[2];
        bytes(b, 2);
        return b[0] | b[1] << 8;
    }
    uint32_t u32() {
        uint8_t b[4];
        bytes(b, 4);
        return b[0] | b[1] << 8 | b[2] << 16 | (uint32_t)b[3] << 24;
    }
    void skip(int n) {
        uint8_t scrap[96];
        while (n > 0) {
            int step = n < (int)sizeof scrap ? n : (int)sizeof scrap;
            bytes(scrap, step);
            n -= step;
        }
    }
    // Keeps only the first reason and always returns false. A check can therefore end its function
    // with return r.refuse(...), and the logged message names the first problem found.
    bool refuse(const char *why) {
        if (!fault) fault = why;
        return false;
    }
};
}  // namespace

static bool read_pattern(xm_reader &r, xm_module *m, xm_pattern &p) {
    uint8_t head[5];
    // Only the first byte of the header length is looked at; a value other than 9 is logged and
    // loading goes on.
    r.bytes(head, 5);  // header length and packing type
    if (head[0] != 9) mebo_debug("** mebo_load_xm warning: pattern reader failure!\n");
    p.rows = r.u16();
    int packed = r.u16();
    if (p.rows > XM_MAX_ROWS) return r.refuse("pattern of more than 64 rows");
    // A pattern with no packed data keeps the zeroed cells from mebo_calloc, so every row is
    // empty.
    if (packed == 0) return true;
    for (int row = 0; row < p.rows; row++) {
        for (int c = 0; c < m->channels; c++) {
            // Cells are stored per channel, with XM_CELL_BYTES bytes for each row in row order.
            uint8_t *cell = &p.cells[c][row * XM_CELL_BYTES];
            int b = r.u8();
            // A set top bit marks a packed cell: bit k of b says byte k follows, and absent bytes
            // are 0, so 0x83 reads a note and an instrument only. Otherwise b itself is the note
            // and the other bytes follow in full.
            if (b & 0x80) {
                for (int k = 0; k < XM_CELL_BYTES; k++) cell[k] = (b >> k & 1) ? (uint8_t)r.u8() : 0;
            } else {
                cell[0] = (uint8_t)b;
                r.bytes(cell + 1, XM_CELL_BYTES - 1);
            }
            // Cells number instruments from 1, so refusing anything above instrument_count means
            // every loaded cell names an allocated slot.
            if (cell[1] > m->instrument_count) return r.refuse("cell names a missing instrument");
        }
    }
    return true;
}

static bool check_envelope(xm_reader &r, int points, const int *x, bool played) {
    // Point counts beyond the arrays are refused; envelope_volume also clamps the count for
    // modules built in memory.
    if (points > XM_ENVELOPE_POINTS) return r.refuse("envelope of more than 12 points");
    // Only the volume envelope is checked for equal positions, since envelope_volume interpolates
    // between neighbouring points by their x difference.
    if (played)
        for (int i = 0; i + 1 < points; i++)
            if (x[i] == x[i + 1]) return r.refuse("envelope with two points at one position");
    return true;
}

// Reads one sample header and its data into the instrument's sample slot.
static bool read_sample(xm_reader &r, xm_instrument &ins) {
    // Checked up front so a truncated header is refused instead of being read as zeros.
    if (!mebo_stream_has(r.f, sample_header_bytes)) return r.refuse("sample header missing from the file");
    r.skip(4 + 96);  // header size, note-to-sample map
    // Read as two envelopes of (x, y) pairs, volume then panning, and then split into the
    // instrument's separate x and y arrays.
    int envelope[2][XM_ENVELOPE_POINTS][2];
    for (auto &e : envelope)
        for (auto &point : e) {
            point[0] = r.u16();
            point[1] = r.u16();
        }
    for (int i = 0; i < XM_ENVELOPE_POINTS; i++) {
        ins.volume_x[i] = envelope[0][i][0];
        ins.volume_y[i] = envelope[0][i][1];
        ins.panning_x[i] = envelope[1][i][0];
        ins.panning_y[i] = envelope[1][i][1];
    }
    r.bytes(ins.envelope_flags, sizeof ins.envelope_flags);
    // Point counts come from fixed positions in the flag block; check_envelope below bounds them.
    ins.volume_points = ins.envelope_flags[XM_ENV_VOLUME_POINTS];
    ins.panning_points = ins.envelope_flags[XM_ENV_PANNING_POINTS];
    ins.fadeout = r.u16();
    r.skip(22);
    uint32_t length = r.u32(), loop_start = r.u32(), loop_length = r.u32();
    ins.volume = r.u8();
    ins.finetune = r.s8();
    ins.type = r.u8();
    ins.panning = r.u8();
    ins.relative_note = r.s8();
    r.skip(1);
    r.bytes(ins.sample_name, sizeof ins.sample_name);
    if (!check_envelope(r, ins.volume_points, ins.volume_x, true) ||
        !check_envelope(r, ins.panning_points, ins.panning_x, false))
        return false;
    // length is still in bytes here, so this checks that the whole raw data block exists.
    if (!mebo_stream_has(r.f, length)) return r.refuse("sample data missing from the file");

    bool wide = (ins.type & type_16bit) != 0;
    // 16-bit data has two bytes per sample, so counts and loop bounds from the file are halved: a
    // 1000-byte wide sample with loop start 200 gives 500 samples looping from 100.
    uint32_t count = wide ? length / 2 : length;
    if (wide) {
        loop_start /= 2;
        loop_length /= 2;
    }
    // Only a looping type with a nonzero loop length is checked. The 64-bit sum stops a huge start
    // plus length from wrapping past the test.
    if (loop_length != 0 && (ins.type & 3) && (uint64_t)loop_start + loop_length > count)
        return r.refuse("sample loop outside its sample");
    free_instrument(ins);
    // One extra slot holds a copy of the first sample, because playback interpolates between
    // position and position + 1 and so reaches index count on the last sample.
    ins.data = (int16_t *)mebo_malloc((int)((count + 1) * sizeof(int16_t)));
    if (!ins.data) return r.refuse("out of memory");
    ins.length = (int)count;
    ins.loop_start = (int)loop_start;
    ins.loop_length = (int)loop_length;

    // Deltas summed from 0, wrapping at the sample width.
    uint8_t block[4096];
    uint32_t done = 0;
    int16_t last16 = 0;
    int8_t last8 = 0;
    // Data is read in blocks of at most 4096 bytes; the running sums last16 and last8 carry across
    // blocks.
    while (done < length) {
        int step = length - done < sizeof block ? (int)(length - done) : (int)sizeof block;
        // Keeps a 16-bit block to whole samples; when only one byte is left, step becomes 0.
        if (wide) step &= ~1;
        if (step == 0) {  // the odd byte after 16-bit data
            r.skip(1);
            break;
        }
        r.bytes(block, step);
        for (int i = 0; i < step; i += wide ? 2 : 1) {
            uint32_t at = (done + i) / (wide ? 2 : 1);
            if (wide) {
                // Each stored value is the difference from the previous sample, added with 16-bit
                // wrap.
                last16 = (int16_t)(last16 + (int16_t)(block[i] | block[i + 1] << 8));
                ins.data[at] = last16;
            } else {
                // 8-bit deltas wrap at 8 bits and are scaled by 256 to 16 bits: bytes 10 then 250
                // give 10 then 4, stored as 2560 and 1024.
                last8 = (int8_t)(last8 + (int8_t)block[i]);
                ins.data[at] = (int16_t)(last8 * 256);
            }
        }
        done += step;
    }
    // An empty sample gets a single zero, so the extra slot is still defined.
    ins.data[count] = count > 0 ? ins.data[0] : 0;
    // After conversion every sample is 16-bit, so the type flag and bits match the data, and
    // saving writes two bytes per sample.
    ins.type |= type_16bit;
    ins.bits = 16;
    return true;
}

static bool read_instrument(xm_reader &r, xm_instrument &ins) {
    r.skip(4);
    r.bytes(ins.name, sizeof ins.name);
    r.skip(1);
    // Each sample reads the full layout counted in sample_header_bytes, envelopes included, before
    // its data. A count of zero reads nothing more and leaves data null.
    int samples = r.u16();
    for (int s = 0; s < samples; s++)
        if (!read_sample(r, ins)) return false;
    ins.sample_count = samples > 0 ? 1 : 0;  // one slot: the last sample read stays
    ins.bits = 16;
    return true;
}

static bool read_module(xm_reader &r, xm_module *m) {
    // Skips the 17-byte id text. After the name come one byte, a 20-byte tracker name, a version
    // word and a four-byte header size, all skipped.
    r.skip(17);
    r.bytes(m->name, sizeof m->name);
    r.skip(1 + 20 + 2 + 4);
    m->song_length = r.u16();
    m->restart_position = r.u16();
    m->channels = r.u16();
    m->pattern_count = r.u16();
    m->instrument_count = r.u16();
    m->flags = r.u16();
    m->tempo = r.u16();
    m->bpm = r.u16();
    r.bytes(m->order, sizeof m->order);
    // Limits are checked before anything is allocated, so these counts bound every later array
    // index.
    if (m->channels > XM_MAX_CHANNELS) return r.refuse("more than 8 channels");
    if (m->song_length > XM_ORDERS) return r.refuse("song longer than 256 orders");
    if (m->pattern_count > XM_MAX_PATTERNS) return r.refuse("more than 256 patterns");
    if (m->instrument_count > XM_MAX_INSTRUMENTS) return r.refuse("more than 128 instruments");
    if (m->bpm < 4) return r.refuse("bpm below 4");
    // A jump can reach every order entry, not only those of the song.
    if (m->pattern_count == 0 && m->song_length != 0) return r.refuse("order names a missing pattern");
    if (m->pattern_count > 0)
        for (int i = 0; i < XM_ORDERS; i++)
            if (m->order[i] >= m->pattern_count) return r.refuse("order names a missing pattern");

    if (m->pattern_count > 0) {
        m->patterns = (xm_pattern *)mebo_calloc((int)(m->pattern_count * sizeof(xm_pattern)));
        if (!m->patterns) return r.refuse("out of memory");
    }
    // There are instrument_count + 1 slots: cells number instruments from 1, and slot 0 is a
    // built-in instrument.
    m->instruments = (xm_instrument *)mebo_calloc((int)((m->instrument_count + 1) * sizeof(xm_instrument)));
    if (!m->instruments) return r.refuse("out of memory");
    xm_instrument &silent = m->instruments[0];
    // builtin_length zero samples, plus the extra slot that the interpolation in render_xm_channel
    // reads.
    silent.data = (int16_t *)mebo_calloc((builtin_length + 1) * (int)sizeof(int16_t));
    if (!silent.data) return r.refuse("out of memory");
    silent.length = builtin_length;
    silent.bits = 16;

    // Patterns are read before instruments, in file order; the first refusal stops loading.
    for (int p = 0; p < m->pattern_count; p++)
        if (!read_pattern(r, m, m->patterns[p])) return false;
    for (int i = 1; i <= m->instrument_count; i++)
        if (!read_instrument(r, m->instruments[i])) return false;
    return true;
}

// Returns a module only when every check passed; on refusal the reason is logged and the partly
// read module is freed.
xm_module *mebo_load_xm_from_file(cfile *f) {
    if (!f) return nullptr;
    xm_module *m = mebo_create_xm();
    if (!m) return nullptr;
    xm_reader r{f, nullptr};
    if (!read_module(r, m)) {
        mebo_debugf("** mebo_load_xm error: %s\n", r.fault ? r.fault : "unreadable module");
        mebo_destroy_xm(m);
        return nullptr;
    }
    return m;
}

xm_module *mebo_load_xm(const char *path) {
    // A null path is handled like a file that cannot be opened.
    cfile *f = path ? mebo_fopen(path, "rb") : nullptr;
    if (!f) {
        mebo_debug("could not open\n");
        return nullptr;
    }
    xm_module *m = mebo_load_xm_from_file(f);
    mebo_fclose(f);
    return m;
}

// ---------------------------------------------------------------- saving

static void write_cell(checked_writer &w, const uint8_t *cell) {
    // A cell with all XM_CELL_BYTES bytes nonzero is written unpacked, with the top bit of its
    // note byte cleared so the reader does not take it for a mask.
    bool full = true;
    for (int k = 0; k < XM_CELL_BYTES; k++) full = full && cell[k] != 0;
    if (full) {
        checked_put_u8(w, cell[0] & 0x7F);
        checked_put(w, cell + 1, XM_CELL_BYTES - 1);
        return;
    }
    // Otherwise a mask with the top bit set and bit k for each nonzero byte k is written, then
    // those bytes: {49, 1, 0, 0, 0} becomes 0x83, 49, 1, the form read_pattern decodes.
    int mask = 0x80;
    for (int k = 0; k < XM_CELL_BYTES; k++)
        if (cell[k]) mask |= 1 << k;
    checked_put_u8(w, mask);
    for (int k = 0; k < XM_CELL_BYTES; k++)
        if (cell[k]) checked_put_u8(w, cell[k]);
}

static void write_pattern(checked_writer &w, const xm_module *m, const xm_pattern &p) {
    int rows = clamp_int(p.rows, 0, XM_MAX_ROWS), channels = clamp_int(m->channels, 0, XM_MAX_CHANNELS);
    // The packed size comes first, so the cells are packed before writing.
    cbuffer *packed = mebo_create_buffer(rows * channels * (XM_CELL_BYTES + 1));
    // If the buffer cannot be created, the inner writer starts out failed, and that failure is
    // passed on to the outer writer.
    checked_writer cells{packed, packed == nullptr};
    for (int row = 0; row < rows; row++)
        for (int c = 0; c < channels; c++) write_cell(cells, &p.cells[c][row * XM_CELL_BYTES]);
    if (cells.failed) w.failed = true;
    // Pattern header: length 9, packing type 0, row count, packed size.
    checked_put_u32(w, 9);
    checked_put_u8(w, 0);
    checked_put_u16(w, p.rows);
    checked_put_u16(w, packed ? packed->size : 0);
    if (packed) checked_put(w, packed->data, packed->size);
    mebo_destroy_buffer(packed);
}

static void write_instrument(checked_writer &w, const xm_instrument &ins) {
    checked_put_u32(w, instrument_header_size);
    checked_put(w, ins.name, sizeof ins.name);
    checked_put_u8(w, 0);
    // At most one sample is written, matching the single slot the loader keeps.
    int samples = ins.sample_count > 0 ? 1 : 0;
    checked_put_u16(w, samples);
    if (!samples) return;
    static const uint8_t zeros[96] = {};
    checked_put_u32(w, sample_header_size);
    checked_put(w, zeros, 96);
    for (int i = 0; i < XM_ENVELOPE_POINTS; i++) {
        checked_put_u16(w, ins.volume_x[i]);
        checked_put_u16(w, ins.volume_y[i]);
    }
    for (int i = 0; i < XM_ENVELOPE_POINTS; i++) {
        checked_put_u16(w, ins.panning_x[i]);
        checked_put_u16(w, ins.panning_y[i]);
    }
    checked_put(w, ins.envelope_flags, sizeof ins.envelope_flags);
    checked_put_u16(w, ins.fadeout);
    checked_put(w, zeros, 22);
    int length = ins.data ? ins.length : 0;
    // Sizes go out in bytes, two per 16-bit sample, the units read_sample halves on load.
    checked_put_u32(w, (uint32_t)length * 2);
    checked_put_u32(w, (uint32_t)ins.loop_start * 2);
    checked_put_u32(w, (uint32_t)ins.loop_length * 2);
    checked_put_u8(w, ins.volume);
    checked_put_u8(w, ins.finetune);
    checked_put_u8(w, ins.type);
    checked_put_u8(w, ins.panning);
    checked_put_u8(w, ins.relative_note);
    checked_put_u8(w, 0);
    checked_put(w, ins.sample_name, sizeof ins.sample_name);
    // Delta encoding is the inverse of read_sample's running sum. The difference wraps at 16 bits,
    // so 32767 after -32768 writes 0xFFFF, and the loader adds it back to 32767.
    int16_t last = 0;
    for (int i = 0; i < length; i++) {
        checked_put_u16(w, (uint16_t)(ins.data[i] - last));
        last = ins.data[i];
    }
}

// Returns 0 only when every write succeeded; null input or any failed write gives 1.
int mebo_save_xm_to_file(xm_module *m, cfile *f) {
    if (!m || !f) return 1;
    checked_writer w{f, false};
    checked_put(w, module_id, 17);
    checked_put(w, m->name, sizeof m->name);
    checked_put_u8(w, 0x1A);
    checked_put(w, tracker_name, 20);
    checked_put_u16(w, 0x0104);
    checked_put_u32(w, header_size);
    // Eight 16-bit header words, in the order read_module reads them.
    int fields[8] = {m->song_length, m->restart_position, m->channels, m->pattern_count,
                     m->instrument_count, m->flags, m->tempo, m->bpm};
    for (int v : fields) checked_put_u16(w, v);
    checked_put(w, m->order, sizeof m->order);
    for (int p = 0; p < m->pattern_count && m->patterns; p++) write_pattern(w, m, m->patterns[p]);
    for (int i = 1; i <= m->instrument_count && m->instruments; i++) write_instrument(w, m->instruments[i]);
    return w.failed ? 1 : 0;
}

int mebo_save_xm(xm_module *m, const char *path) {
    cfile *f = path ? mebo_fopen(path, "wb") : nullptr;
    if (!f) return 1;
    int result = mebo_save_xm_to_file(m, f);
    // A failure on closing also counts, so buffered data that never reached the file is reported.
    if (mebo_close_written_file(f) != 0) result = 1;
    return result;
}

// ---------------------------------------------------------------- pitch

int get_delta(int note, int fine_pitch) {
    // Whole semitones held in fine_pitch move into the note first. Floor division makes a negative
    // fine pitch borrow: note 10 with fine -300 gives n 8 and f 212.
    int64_t n = (int64_t)note + floor_div(fine_pitch, 256);
    int f = floor_mod(fine_pitch, 256);
    // Negative notes get the smallest step, 1.
    if (n < 0) return 1;
    // The table row is picked by the semitone within the octave and by f / 32, the
    // eighth-of-a-semitone step. Each octave up halves the period, with the octave count taken
    // modulo 32.
    double p = (double)(ptab[(n % 12) * 8 + (f >> 5)] * 16) * 64 / std::ldexp(1.0, (int)((n / 12) % 32));
    if (p == 0) return 3749769;
    // The step grows as the period shrinks. It is the 8.24 fixed-point increment that
    // render_xm_channel adds per output sample.
    double step = 916317184.0 / p / 44742.0 * 65536.0 * 256.0 + 0.5;
    // A note far above the table's range would not fit the step.
    return step >= 2147483647.0 ? 2147483647 : (int)step;
}

// Moves whole multiples of 256 from fine_pitch into note, leaving fine_pitch in 0..255 with the
// same total pitch.
void unify_note_identity(xm_channel *ch) {
    ch->note = wrap_add(ch->note, floor_div(ch->fine_pitch, 256));
    ch->fine_pitch = floor_mod(ch->fine_pitch, 256);
}

// ---------------------------------------------------------------- replayer

static xm_instrument *valid_instrument(const xm_module *m, int i) {
    // Slot 0 and numbers out of range give null, so playback never reaches instrument 0 through
    // this.
    return m->instruments && i >= 1 && i <= m->instrument_count ? &m->instruments[i] : nullptr;
}

// Null for a position outside the order table, or for an order naming a pattern that does not
// exist.
static const xm_pattern *pattern_at(const xm_module *m, int position) {
    if (position < 0 || position >= XM_ORDERS || !m->patterns) return nullptr;
    int p = m->order[position];
    return p < m->pattern_count ? &m->patterns[p] : nullptr;
}

void update_channel_row(xm_playstate *state, xm_channel *ch) {
    static const uint8_t empty[XM_CELL_BYTES] = {};
    const xm_module *m = state->module;
    const xm_pattern *p = pattern_at(m, state->position);
    // An out-of-range row or channel, or a missing pattern, reads as an empty cell.
    const uint8_t *cell = p && state->row >= 0 && state->row < XM_MAX_ROWS && ch->index >= 0 &&
                                  ch->index < XM_MAX_CHANNELS
                              ? &p->cells[ch->index][state->row * XM_CELL_BYTES]
                              : empty;
    int note = cell[0], instrument = cell[1], volume = cell[2], effect = cell[3], param = cell[4];

    // The previous effect is kept so that a jump read on one row takes effect on the next row's
    // call, below.
    ch->previous_effect_type = ch->effect_type;
    ch->previous_effect_param = ch->effect_param;
    if (instrument) ch->instrument = instrument;
    // A channel that has never had an instrument ignores its cells, except that a jump is still
    // taken.
    if (!ch->instrument && effect != effect_jump) return;
    // An empty effect column clears the effect. When only one of effect and parameter is set, the
    // other keeps its old value.
    if (effect || param) {
        if (effect) ch->effect_type = effect;
        if (param) ch->effect_param = param;
    } else {
        ch->effect_type = ch->effect_param = 0;
    }
    if (note) {
        // Notes above XM_LAST_NOTE silence the channel instead of playing.
        if (note > XM_LAST_NOTE) {
            ch->volume = 0;
        } else if (ch->effect_type == effect_portamento) {
            ch->portamento_target = note;
            ch->envelope_point = ch->envelope_tick = 0;
        } else {
            ch->note = note;
            // A new note restarts the sample, envelope and vibrato, and takes the instrument's
            // default volume.
            if (ch->instrument) {
                ch->position = ch->fraction = 0;
                ch->fine_pitch = 0;
                ch->envelope_point = ch->envelope_tick = 0;
                ch->vibrato_phase = 0;
                const xm_instrument *ins = valid_instrument(m, ch->instrument);
                ch->volume = ins ? ins->volume : 0;
            }
        }
    }
    // The volume column stores the volume plus 16, so 0x50 sets 64, and 0 means no change.
    if (volume) ch->volume = volume - 16;
    // The jump held from the previous row reaches mebo_mix_xm_chunk through state->jump and is
    // cleared so it fires once.
    if (ch->previous_effect_type == effect_jump) {
        state->jump = ch->previous_effect_param;
        ch->effect_type = ch->previous_effect_type = ch->previous_effect_param = 0;
    }
}

// amount is in fine_pitch units of 256 per semitone; on arrival the pitch is set exactly to the
// target and never goes past it.
static void slide_to_target(xm_channel *ch, int amount, bool up) {
    ch->fine_pitch = wrap_add(ch->fine_pitch, up ? amount : -amount);
    unify_note_identity(ch);
    int target = ch->portamento_target;
    bool arrived = up ? ch->note >= target : ch->note < target || (ch->note == target && ch->fine_pitch == 0);
    if (arrived) {
        ch->note = target;
        ch->fine_pitch = 0;
    }
}

// Linearly interpolates the volume envelope at the channel's tick and returns 64 when the envelope
// is off or empty. Points (0, 64) and (10, 0) at tick 5 give (64*5 + 0*5)/10 = 32. The point index
// advances by at most one per call.
static int envelope_volume(const xm_instrument &ins, xm_channel *ch) {
    int count = ins.volume_points > XM_ENVELOPE_POINTS ? XM_ENVELOPE_POINTS : ins.volume_points;
    if (count <= 0 || !(ins.envelope_flags[XM_ENV_VOLUME_TYPE] & 1)) return 64;
    int t = ch->envelope_tick, point = ch->envelope_point;
    if (point >= 0 && point < count - 1 && ins.volume_x[point + 1] <= t) point++;
    point = clamp_int(point, 0, count - 1);
    int64_t value = ins.volume_y[point];
    if (point + 1 < count) {
        int64_t x0 = ins.volume_x[point], x1 = ins.volume_x[point + 1];
        if (x1 != x0)
            value = ((int64_t)ins.volume_y[point] * (x1 - t) + (int64_t)ins.volume_y[point + 1] * (t - x0)) /
                    (x1 - x0);
    }
    ch->envelope_point = point;
    // The tick counts up on every call, so each update_channel_tick moves the envelope on by one
    // tick.
    ch->envelope_tick = wrap_add(t, 1);
    return (int)value;
}

void update_channel_tick(xm_playstate *state, xm_channel *ch) {
    int n = ch->note, f = ch->fine_pitch, param = ch->effect_param;
    // Effects act only on ticks after the first tick of a row.
    if (state->tick != 0) {
        switch (ch->effect_type) {
        case effect_arpeggio:
            // Arpeggio changes only the pitch used on this tick, not the stored note: param 0x37
            // on note 49 plays 49, 52 and 56 over ticks 0, 1 and 2, then repeats.
            if (state->tick % 3 == 1) n = wrap_add(n, param >> 4 & 15);
            if (state->tick % 3 == 2) n = wrap_add(n, param & 15);
            break;
        // 16 fine steps per parameter unit each tick; 256 steps make a semitone, so 0x10 slides
        // one semitone per tick.
        case effect_slide_up: ch->fine_pitch = wrap_add(ch->fine_pitch, wrap_mul(16, param)); break;
        case effect_slide_down: ch->fine_pitch = wrap_sub(ch->fine_pitch, wrap_mul(16, param)); break;
        case effect_portamento:
            // The target sets the direction. A leftover fine pitch on the target note still slides
            // down to it.
            if (ch->portamento_target > ch->note)
                slide_to_target(ch, wrap_mul(16, param), true);
            else if (ch->portamento_target < ch->note || ch->fine_pitch != 0)
                slide_to_target(ch, wrap_mul(16, param), false);
            break;
        case effect_volume_down: ch->volume = clamp_int(wrap_sub(ch->volume, param), 0, 63); break;
        default: break;
        }
    }
    const xm_instrument *ins = valid_instrument(state->module, ch->instrument);
    if (!ins) return;
    int offset = 0;
    // n and f were read before this tick's slides, so a slide is heard from the next tick on.
    if (ch->effect_type == effect_vibrato) {
        // The phase runs 0..2047 and advances by 32 times the high nibble each tick. Folding it
        // gives a triangle offset from +512 to -512, scaled by the low nibble over 16: with 0x48
        // the phase steps by 128, and the offset is -256 at phase 512 and +256 at phase 1536.
        ch->vibrato_phase = floor_mod(wrap_add(ch->vibrato_phase, wrap_mul(param >> 4, 32)), 2048);
        int a = (ch->vibrato_phase + 512) % 2048;
        if (a > 1023) a = 2048 - a;
        offset = (int)((int64_t)(512 - a) * (param & 15) / 16);
    }
    // The note adds the instrument's relative note; the fine pitch subtracts half the finetune and
    // adds the vibrato offset.
    ch->step = get_delta(wrap_add(n, ins->relative_note), wrap_add(wrap_sub(f, ins->finetune / 2), offset));
    ch->envelope_volume = envelope_volume(*ins, ch);
}

static int noise(xm_playstate *state, int n) {
    // Uses the play state's own generator when it has one, otherwise the shared one.
    return (int)(state->rng ? mebo_rng_random(state->rng, n) : mebo_random(n));
}

// Renders count samples of one channel, advancing its sample position.
void render_xm_channel(xm_playstate *state, xm_channel *ch, int16_t *target, int count) {
    const xm_module *m = state->module;
    // Volume times envelope: 64 by 64 gives 4096, which the shift by 12 below cancels, so the
    // sample plays at its stored level.
    int64_t amplitude = (int64_t)ch->volume * ch->envelope_volume;
    const xm_instrument *ins = valid_instrument(m, ch->instrument);
    if (amplitude == 0 || !ins) {
        memset(target, 0, (size_t)count * sizeof *target);
        return;
    }
    if (ins->generator) {
        // An instrument with a generator renders itself at this amplitude, and the sample path is
        // skipped.
        ins->generator(state, ch, target, count, (int)amplitude);
        return;
    }
    const int16_t *s = ins->data;
    int length = s ? ins->length : 0;
    // Looping needs a loop type bit, a positive length and a non-negative start.
    bool loops = ins->loop_length > 0 && (ins->type & 3) && ins->loop_start >= 0;
    int64_t loop_end = (int64_t)ins->loop_start + ins->loop_length;
    int position = ch->position, fraction = ch->fraction, step = ch->step;
    // The unsigned compare also treats a negative position as ended.
    bool ended = (unsigned)position >= (unsigned)length;
    int i = 0;
    for (; i < count && !ended; i++) {
        int value;
        if (ins->bits == 8) {
            // An 8-bit instrument plays random values instead of its data. The loader marks every
            // loaded instrument as 16-bit.
            value = noise(state, 32000);
        } else {
            // The top 8 of the 24 fraction bits weight the two neighbours: at fraction 0x800000, w
            // is 128 and the value is the mean of both.
            int w = fraction >> 16;
            value = ((256 - w) * s[position] + w * s[position + 1]) >> 8;
        }
        target[i] = (int16_t)((value * amplitude) >> 12);
        int64_t next = (int64_t)fraction + step;
        // The whole part of fraction + step moves the position, and 24 fractional bits are kept.
        position += (int)(next >> 24);
        fraction = (int)(next & 0xFFFFFF);
        // Stepping past the loop end goes back one loop length.
        if (loops && position >= loop_end) position -= ins->loop_length;
        ended = (unsigned)position >= (unsigned)length;
    }
    if (ended) {
        ch->volume = 0;  // ran out: silent until a new note
        memset(target + i, 0, (size_t)(count - i) * sizeof *target);
    }
    ch->position = position;
    ch->fraction = fraction;
}

// Sums each channel's buffer from index first. Dividing by 3 and clamping keeps several full-level
// channels within 16 bits.
void mix_channels_to_target(xm_playstate *state, int16_t *target, int first, int count) {
    int channels = state->module ? clamp_int(state->module->channels, 0, XM_MAX_CHANNELS) : 0;
    for (int i = 0; i < count; i++) {
        int sum = 0;
        for (int c = 0; c < channels; c++) sum += state->channels[c].buffer[first + i];
        target[i] = (int16_t)clamp_int(sum / 3, -32767, 32767);
    }
}

// One tick of channel k: its new state, faded in over the old one.
static void tick_channel(xm_playstate *state, int k) {
    // The shadow at k + XM_MAX_CHANNELS is this channel as it was before the tick, copied by
    // mebo_mix_xm_chunk.
    xm_channel *ch = &state->channels[k], *shadow = &state->channels[k + XM_MAX_CHANNELS];
    update_channel_tick(state, ch);
    render_xm_channel(state, ch, ch->buffer, state->samples_per_tick);
    // Only XM_CROSSFADE samples of the old state are rendered; this advances the shadow, not the
    // channel.
    render_xm_channel(state, shadow, shadow->buffer, XM_CROSSFADE);
    // Weight i goes on the new sound and XM_CROSSFADE - i on the old, so the blend starts from the
    // old sound and moves toward the new.
    for (int i = 0; i < XM_CROSSFADE; i++)
        ch->buffer[i] = (int16_t)((ch->buffer[i] * i + shadow->buffer[i] * (XM_CROSSFADE - i)) >> 7);
}

// Moves the state to the next order at the end of the song; false when a
// song that does not loop is over.
static bool wrap_song_end(xm_playstate *state, int channels) {
    const xm_module *m = state->module;
    for (int c = 0; c < channels; c++) {
        xm_channel *ch = &state->channels[c];
        // A channel still holding a jump at the song end sends play to that order, or to order 0
        // when the order lies beyond the song, and the jump is cleared.
        if (ch->effect_type != effect_jump) continue;
        state->position = ch->effect_param >= 0 && ch->effect_param < m->song_length ? ch->effect_param : 0;
        ch->effect_type = ch->previous_effect_type = ch->previous_effect_param = 0;
        state->row = state->tick = 0;
        return true;
    }
    // Without a jump, a looping song restarts at order 0; otherwise play ends.
    if (!state->loop) return false;
    state->position = 0;
    return true;
}

// Fills count samples. It first uses what remains of the current tick, then computes ticks one at
// a time. tick_sample marks how far play has read into the tick's buffers, so a chunk can stop
// mid-tick and the next call resumes there.
void mebo_mix_xm_chunk(xm_playstate *state, int16_t *target, int count) {
    if (!state || !target || count <= 0) return;
    const xm_module *m = state->module;
    if (!m) return;
    int spt = state->samples_per_tick;
    // A tick longer than the channel buffers renders nothing.
    if (spt <= 0 || spt > XM_CHANNEL_BUFFER) return;
    int channels = clamp_int(m->channels, 0, XM_MAX_CHANNELS);
    if (state->tick_sample < 0) state->tick_sample = 0;
    for (;;) {
        if (state->tick_sample < spt) {
            int n = spt - state->tick_sample < count ? spt - state->tick_sample : count;
            mix_channels_to_target(state, target, state->tick_sample, n);
            target += n;
            state->tick_sample += n;
            count -= n;
            if (count == 0) return;
            continue;
        }
        if (state->position < 0) state->position = 0;
        // At the song end a jump or a loop moves play on. Otherwise active is cleared and the rest
        // of target is left unwritten.
        if (state->position >= m->song_length || m->song_length <= 0) {
            if (m->song_length <= 0 || !wrap_song_end(state, channels)) {
                state->active.store(0, std::memory_order_relaxed);
                return;
            }
        }
        // Copies every field declared before buffer into the shadow slot; fields after buffer are
        // not copied. tick_channel fades out from this copy.
        for (int c = 0; c < channels; c++)
            memcpy((void *)&state->channels[c + XM_MAX_CHANNELS], (const void *)&state->channels[c],
                   offsetof(xm_channel, buffer));
        // -1 means no jump; update_channel_row sets it from a jump held on the previous row.
        state->jump = -1;
        if (state->tick == 0) {
            for (int c = 0; c < channels; c++) update_channel_row(state, &state->channels[c]);
            // After a jump, the rows are read again at the new order's first row, so that row's
            // notes start on this tick.
            if (state->jump >= 0) {
                state->position = state->jump;
                state->row = state->tick = 0;
                for (int c = 0; c < channels; c++) update_channel_row(state, &state->channels[c]);
            }
        }
        for (int c = 0; c < channels; c++) tick_channel(state, c);
        state->tick++;
        state->tick_sample = 0;
        // There are speed ticks per row. A pattern with 0 rows, or a missing one, moves straight
        // to the next order.
        if (state->tick >= state->speed) {
            state->tick = 0;
            state->row++;
            const xm_pattern *p = pattern_at(m, state->position);
            if (state->row >= (p ? p->rows : 0)) {
                state->row = 0;
                state->position++;
            }
        }
    }
}

// Must run before mebo_mix_xm_chunk. It clears every channel and shadow up to buffer and gives
// each shadow the same pattern column as its channel. tick_sample starts at the end of a tick, so
// the first chunk computes a tick at once.
void mebo_mix_xm_init(xm_module *module, xm_playstate *state, int rate) {
    if (!state) return;
    state->module = module;
    for (int c = 0; c < 2 * XM_MAX_CHANNELS; c++) {
        memset((void *)&state->channels[c], 0, offsetof(xm_channel, buffer));
        state->channels[c].index = c % XM_MAX_CHANNELS;
    }
    state->position = state->row = state->tick = 0;
    // Looping is off, so a song plays once.
    state->loop = 0;
    state->speed = module ? module->tempo : 0;
    // Samples per tick are rate * 5 / (2 * bpm): at 44100 and bpm 125 this gives 882. A zero
    // result makes mebo_mix_xm_chunk render nothing.
    int64_t spt = module && module->bpm > 0 ? (int64_t)rate * 5 / (2 * (int64_t)module->bpm) : 0;
    state->samples_per_tick = spt < 0 || spt > 0x7FFFFFFF ? 0 : (int)spt;
    state->tick_sample = state->samples_per_tick;
}

// Output length, assuming 64 rows per pattern and 110250 = 44100 * 5 / 2 as in mebo_mix_xm_init:
// bpm 125, tempo 6 and 10 orders give 441 * 6 * 64 * 10 = 1693440.
int mebo_calculate_xm_length(xm_module *m) {
    if (!m || m->song_length <= 0 || m->bpm <= 0) return 0;
    uint32_t per_tick = (uint32_t)(110250 / (2 * (int64_t)m->bpm));
    return (int)(per_tick * (uint32_t)m->tempo * 64u * (uint32_t)m->song_length);
}

void mebo_mix_xm(xm_module *module, csound *sound) {
    if (!module || !sound) return;
    int16_t *data = (int16_t *)mebo_sound_lock(sound);
    if (data) {
        // A sample shorter than the song gets what fits.
        int64_t room = (int64_t)sound->length * (sound->bits / 8) / 2;
        int64_t want = mebo_calculate_xm_length(module);
        auto state = std::make_unique<xm_playstate>();
        mebo_mix_xm_init(module, state.get(), sound->rate);
        mebo_mix_xm_chunk(state.get(), data, (int)(want < room ? want : room));
    }
    // Released whether or not the lock returned data.
    mebo_sound_release(sound);
}
