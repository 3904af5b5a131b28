/*
 * Renders a graph of CSYNTH_NODES generator and filter nodes into a 16-bit sound. Each node fills
 * an int buffer of s->length samples. Each of its eight parameter slots is a base value, which may
 * be added to or multiplied by another node's buffer at the same sample. mebo_synth_generate_slice
 * handles one node index per call, first rendering the nodes that index links to. After the last
 * index it averages the output node's buffer four samples at a time into the target. Every slice
 * rechecks the graph with mebo_synth_check and draws random numbers from a state seeded by
 * s->seed, then restores the caller's state.
 */
#include "sound/synth.h"

#include <cmath>
#include <cstring>

#include "framework/math.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "sound/sample.h"
#include "sound/wrap_int.h"
#include "sound/xm.h"

static const int one = 0x10000;       // 1.0 in 16.16
static const int cycle = 1 << 28;     // one oscillator cycle of phase
static const int max_voices = 16;
static const int noise_entries = 4096;
static const int fade_samples = 256;
static const int sweep_period = 256;  // samples between sweep steps

enum { wave_silence = 0, wave_triangle = 1, wave_square = 2, wave_sine = 3, wave_noise = 4, wave_table = 5,
       wave_note_ratio = 6, wave_sample = 7 };

// 16.16 multiply through 64 bits: fmul_i(0x18000, 0x20000) is 1.5 x 2, which gives 0x30000.
int fmul_i(int a, int b) { return (int)(((int64_t)a * b) >> 16); }
void *synth_mebo_calloc(int n) { return mebo_calloc(n); }

static bool valid_node(int index) { return index >= 0 && index < CSYNTH_NODES; }

// Returns null both for an index outside the graph and for a node not yet rendered; evaluate_all_p
// then treats the slot as unlinked.
static int *source_buffer(csynth *s, int source) { return valid_node(source) ? s->nodes[source].buffer : nullptr; }

static void free_buffers(csynth *s) {
    for (csynth_node &node : s->nodes) {
        mebo_free(node.buffer);
        // Nulling matters: evaluate_synth_node takes a non-null buffer as already rendered and
        // skips the node.
        node.buffer = nullptr;
    }
}

static void drop_sound(csynth *s) {
    // The cached sound is made only when a render finishes without a target; dropping it lets the
    // next such render create one of the current length.
    mebo_stop_sound(s->sound);
    mebo_destroy_sound(s->sound);
    s->sound = nullptr;
}

csynth *mebo_create_synth(int n) {
    // n counts output samples. The graph renders four internal samples per output sample, so n =
    // 1,000 gives length 4,000. The bound keeps 4 * n within CSYNTH_MAX_LENGTH.
    if (n < 0 || n > CSYNTH_MAX_LENGTH / 4) return nullptr;
    csynth *s = (csynth *)mebo_calloc(sizeof(csynth));
    if (!s) return nullptr;
    s->length = 4 * n;
    // Paired with the decrement in mebo_destroy_synth.
    mebo_items_created++;
    return s;
}

void mebo_destroy_synth(csynth *s) {
    if (!s) return;
    drop_sound(s);
    free_buffers(s);
    mebo_free(s);
    mebo_items_created--;
}

void mebo_synth_clear_buffers(csynth *s) {
    if (!s) return;
    drop_sound(s);
    free_buffers(s);
}

// ---------------------------------------------------------------- checking

// The nodes a node's links make evaluate first.
static bool follows(const csynth *s, int from, int slot) {
    // A self-link or a link to an empty node adds no edge, since neither makes another node render
    // first.
    const csynth_slot &link = s->nodes[from].slot[slot];
    return link.mode != 0 && valid_node(link.source) && link.source != from &&
           s->nodes[link.source].kind != CSYNTH_EMPTY;
}

// Depth-first walk; colour 1 while a node is on the path.
static bool has_cycle(const csynth *s, int node, unsigned char *colour) {
    // Colour 2 marks a node whose links were fully walked without finding a cycle, so a subgraph
    // shared by several nodes is walked once per check.
    if (colour[node] == 2) return false;
    if (colour[node] == 1) return true;
    colour[node] = 1;
    for (int i = 0; i < CSYNTH_SLOTS; i++)
        if (follows(s, node, i) && has_cycle(s, s->nodes[node].slot[i].source, colour)) return true;
    colour[node] = 2;
    return false;
}

// Returns null for a usable graph, otherwise a short message.
const char *mebo_synth_check(const csynth *s) {
    if (!s) return "no synth";
    if (s->length < 0 || s->length > CSYNTH_MAX_LENGTH) return "length out of range";
    if (s->length % 4 != 0) return "length not a multiple of 4";
    // When the render is long enough to get fades, it needs 256 output samples for them. Length
    // 400 gives only 100 and is rejected, while length 200 has no fades and passes.
    if (s->length > fade_samples && s->length / 4 < fade_samples) return "too short for its fades";
    for (const csynth_node &node : s->nodes) {
        if (node.kind == CSYNTH_EMPTY) continue;
        if (node.table_length < 0 || node.table_length > CSYNTH_TABLE) return "table length out of range";
        // Filters read their input from slot 0, and the sample generator reads its source from
        // slot 2, so these links must point inside the graph.
        if (node.kind == CSYNTH_FILTER && !valid_node(node.slot[0].source)) return "filter input outside the graph";
        if (node.kind == CSYNTH_GENERATOR && node.subtype == wave_sample && !valid_node(node.slot[2].source))
            return "sample source outside the graph";
        if (node.kind == CSYNTH_FILTER && node.subtype == CSYNTH_MIX && node.slot[6].base != 0 && s->length < 2)
            return "mix loop shorter than 2 samples";
    }
    // One colour array serves all start nodes, so nodes already finished are not walked again.
    unsigned char colour[CSYNTH_NODES] = {};
    for (int n = 0; n < CSYNTH_NODES; n++)
        if (s->nodes[n].kind != CSYNTH_EMPTY && has_cycle(s, n, colour)) return "link cycle";
    return nullptr;
}

// ---------------------------------------------------------------- parameters

void evaluate_all_p(csynth *s, csynth_node *node, int j) {
    // Computes every slot's value for sample j. An added link wraps base plus the source sample. A
    // multiplied link treats both as 16.16, each shifted down by 4 first: base 0x10000 times
    // source 0x8000 gives 0x8000. A source without a buffer leaves the base.
    for (int i = 0; i < 8; i++) {
        csynth_slot &slot = node->slot[i];
        int value = slot.base;
        const int *src = slot.mode == CSYNTH_MODE_ADDED || slot.mode == CSYNTH_MODE_MULTIPLIED
                             ? source_buffer(s, slot.source)
                             : nullptr;
        if (src && slot.mode == CSYNTH_MODE_ADDED) value = wrap_add(slot.base, src[j]);
        if (src && slot.mode == CSYNTH_MODE_MULTIPLIED) value = wrap_mul(slot.base >> 4, src[j] >> 4) >> 8;
        slot.value = value;
    }
    // Generators read slot 0 as the phase step and slot 7 as the sweep step, both doubled here;
    // delays read slot 1 as tap spacing, halved here.
    if (node->kind == CSYNTH_GENERATOR) {
        node->slot[0].value = wrap_mul(node->slot[0].value, 2);
        node->slot[7].value = wrap_mul(node->slot[7].value, 2);
    }
    if (node->kind == CSYNTH_FILTER && node->subtype == CSYNTH_DELAY) node->slot[1].value /= 2;
}

// The value from the latest evaluate_all_p, not the base.
static inline int P(const csynth_node *node, int i) { return node->slot[i].value; }

// ---------------------------------------------------------------- generators

namespace {
struct voice {
    int phase;   // 28 bits a cycle
    int cycles;  // completed
    // 16.16 factor on voice 0's step, set by spread_voices; amplitude likewise scales the voice's
    // contribution.
    int frequency;
    int amplitude;
};

// State of one generator render, zeroed at its start.
struct generator {
    csynth *s;
    csynth_node *node;
    voice voices[max_voices];
    int voice_count;
    int sweep;
    int walk;          // random-walk noise
    int last;          // last contribution
    int *noise;        // table of the noise waveform
    bool fill_noise;   // the table is filled during the first sample
    bool default_frequency;
    int cell_width;    // wavetable
    int spread_ratio, spread_fall;  // the voice factors were computed for these
    bool spread_done;
    const int *sample;  // waveform 7's source
};
}  // namespace

// The sine of a 16-bit phase in 4.12, as a table: one computation per phase.
static const int *sine_table() {
    // Built on the first call; full scale comes out near ±4,096.
    static const int *table = [] {
        static int values[65536];
        for (int p = 0; p < 65536; p++) values[p] = (int)std::trunc(std::sin(p * 3.1415 * 2 / 65536) * 65536) >> 4;
        return values;
    }();
    return table;
}

static int note_ratio_unit() {
    // Divisor in note_ratio, so a table entry of 0 divides get_delta(49, 0) by itself.
    static const int unit = get_delta(49, 0);
    return unit;
}

static void fill_noise_table(int *table) {
    // Subtracting one from mebo_random(0x20000) centres the values on zero.
    for (int i = 0; i < noise_entries; i++) table[i] = (int)mebo_random(0x20000) - one;
}

// Triangle over the 16-bit phase p with its peak at d. With d = 0x8000 it climbs from -4,096 at p
// = 0 through 0 at 0x4000 to 4,096 at d, then falls back toward -4,096 at 0xFFFF. A zero width
// divides by 1.
static int triangle(int p, int d) {
    if (p < d) {
        int width = d / 4;
        return wrap_sub(wrap_div(p << 15, width ? width : 1), one) >> 4;
    }
    int width = wrap_sub(0x10003, d) / 4;
    return wrap_sub(wrap_div(wrap_mul(one - p, 1 << 15), width ? width : 1), one) >> 4;
}

static int random_walk(generator &g) {
    // Step size grows with the frequency, which is slot 0 plus the sweep. At 0x8000, f = 64 and r
    // = 1,024, so each sample adds one mebo_random(r) draw and subtracts another. With s = 256, it
    // then keeps 255/256 of the walk, pulling it toward zero.
    int f = wrap_add(P(g.node, 0), g.sweep);
    f = (f > 0 ? f : 0) >> 9;
    int r = wrap_mul(f, f) >> 2;
    int up = (int)mebo_random((uint32_t)r);
    int down = (int)mebo_random((uint32_t)r);
    int x = wrap_sub(wrap_add(g.walk, up), down);
    if (r == 0) {
        g.walk = x;
    } else {
        // When r exceeds 0x40000, s is 0 and the walk resets to 0; a zero r leaves the walk
        // undamped.
        int s = wrap_div(0x40000, r);
        g.walk = s == 0 ? 0 : wrap_div(wrap_mul(s - 1, x), s);
    }
    return g.walk >> 4;
}

static int wavetable(generator &g, int p) {
    csynth_node *node = g.node;
    // A zero length is replaced in the node itself, so later renders see it too.
    if (node->table_length == 0) node->table_length = CSYNTH_TABLE;
    int length = node->table_length;
    // c is the cell of p and within is its offset from the cell's start: with length 4 and p =
    // 0x5000, c = 1 and within = 0x1000.
    int c = (p * length) >> 16;
    int within = p - (int)(((unsigned)(p * length) & 0xFFFF0000u) / (unsigned)length);
    // The last cell stays flat unless the generator wraps with a set frequency, in which case it
    // blends into entry 0.
    if (c == length - 1 && (g.default_frequency || !node->wrap)) within = 0;
    // Indices stay in the table whatever length an unchecked graph holds.
    int next = node->table[((c + 1) % length) & (CSYNTH_TABLE - 1)], here = node->table[c & (CSYNTH_TABLE - 1)];
    // The two weights add up to cell_width. When that is one / length, an entry of 120 comes out
    // near 4,096, the sine's full scale.
    return (length * (next * within + here * (g.cell_width - within)) / 120) >> 4;
}

static int note_ratio(generator &g, int p) {
    const csynth_node *node = g.node;
    int scale = P(node, 2);
    if (scale == 0 || scale > 30) scale = 1;
    int t = wrap_mul(node->table[((node->table_length * p) >> 16) & (CSYNTH_TABLE - 1)], scale);
    // The entry chosen by p is scaled by slot 2 and read as a note offset from 49. The result is
    // its delta divided by the delta of note 49, then shifted down by 4.
    return mebo_fdiv(get_delta(wrap_add(t, 49), 0), note_ratio_unit()) >> 4;
}

static int sample_playback(generator &g, const voice &v) {
    if (!g.sample) return 0;  // the source made no buffer
    int last = g.s->length - 1;
    // Plays the source at 256 source samples per oscillator cycle. Phase bits 20-27 pick the
    // sample within the cycle, and bits 8-19 give 4,096ths toward the next sample. Phase 0x3880000
    // in cycle 2 therefore reads halfway between samples 568 and 569. Indices are clamped to the
    // buffer.
    int q = wrap_add(wrap_mul(v.cycles, 256), v.phase >> 20);
    int h = (v.phase >> 8) & 0xFFF;
    int a = g.sample[clamp_int(q, 0, last)], b = g.sample[clamp_int(wrap_add(q, 1), 0, last)];
    // The blend is weighted in 4,096ths but shifted by 16, so it is also divided by 16.
    return wrap_add(wrap_mul(0x1000 - h, a), wrap_mul(h, b)) >> 16;
}

static int waveform(generator &g, const voice &v, int p) {
    // Slot 2 is the turning point for triangle and square. For noise it selects the table when 0
    // and the random walk otherwise.
    int d = P(g.node, 2);
    switch (g.node->subtype) {
    case wave_triangle: return triangle(p, d);
    case wave_square: return p < d ? 4096 : -4096;
    case wave_sine: return sine_table()[p];
    case wave_noise: return d == 0 ? g.noise[p >> 7] >> 4 : random_walk(g);
    case wave_table: return wavetable(g, p);
    case wave_note_ratio: return note_ratio(g, p);
    case wave_sample: return sample_playback(g, v);
    // Subtype 0 and unknown subtypes feed back the last contribution; from the zeroed start that
    // stays 0.
    default: return g.last >> 4;
    }
}

// The voices' frequency and amplitude factors for this sample.
static void spread_voices(generator &g) {
    int ratio = P(g.node, 4), fall = P(g.node, 6);
    // Unmodulated ratios give the same factors on every sample.
    if (g.spread_done && ratio == g.spread_ratio && fall == g.spread_fall) return;
    g.spread_done = true;
    g.spread_ratio = ratio;
    g.spread_fall = fall;
    // Voice 0 runs at the base step and full amplitude; voice 1 at ratio and fall. Each later
    // voice takes the amplitude of the voice two below times fall. Odd voices multiply that
    // voice's frequency by ratio; even voices divide it. Ratio 2.0 and fall 0.5 give frequencies
    // 1, 2, 0.5, 4, 0.25 and amplitudes 1, 0.5, 0.5, 0.25, 0.25.
    g.voices[0].frequency = g.voices[0].amplitude = one;
    if (g.voice_count > 1) {
        g.voices[1].frequency = ratio;
        g.voices[1].amplitude = fall;
    }
    for (int k = 2; k < g.voice_count; k++) {
        const voice &below = g.voices[k - 2];
        g.voices[k].amplitude = mebo_fmul(below.amplitude, fall);
        g.voices[k].frequency = k % 2 ? mebo_fmul(below.frequency, ratio) : mebo_fdiv(below.frequency, ratio);
    }
}

static void advance_voice(generator &g, int k, int j) {
    voice &v = g.voices[k];
    int p0 = P(g.node, 0);
    // Voice 0 steps by slot 0 itself; the other voices scale it by their frequency factor.
    int step = k == 0 ? p0 : mebo_fmul(p0, v.frequency);
    int64_t sweep = g.sweep > -(int64_t)step ? g.sweep : -(int64_t)step;  // never backward
    int next = (int)(uint32_t)((int64_t)v.phase + step + sweep);
    // On samples that are multiples of sweep_period, the sweep moves by slot 7, limited to one
    // cycle either way. The change applies from the next step.
    if (j % sweep_period == 0) g.sweep = clamp_int(wrap_add(g.sweep, P(g.node, 7)), -cycle, cycle);
    // Completed cycles come from the bits above the 28-bit phase; sample playback uses them for
    // its position.
    v.cycles = wrap_add(v.cycles, next >> 28);
    // Without wrap, the phase sticks at the cycle's end, so the waveform holds its last point.
    if (g.node->wrap)
        v.phase = next & (cycle - 1);
    else
        v.phase = next < 0 || next > cycle - 1 ? cycle - 1 : next;
    // Voice 0 drives the noise table. The table is filled after the first sample, which therefore
    // reads zeros, and refilled whenever a wrapping voice 0 completes a cycle.
    if (g.noise && k == 0) {
        if (g.fill_noise) fill_noise_table(g.noise);
        g.fill_noise = false;
        if (g.node->wrap && (next & ~(cycle - 1))) fill_noise_table(g.noise);
    }
}

static void render_generator(csynth *s, csynth_node *node) {
    generator g = {};
    g.s = s;
    g.node = node;
    // Evaluated once before the loop so the voice count can be read.
    evaluate_all_p(s, node, 0);
    g.voice_count = clamp_int(P(node, 3), 1, max_voices);
    // A zero, unlinked frequency means one cycle across the buffer: with length 4,096 the step is
    // 2^28 / 4,096 = 65,536 per sample.
    g.default_frequency = node->slot[0].base == 0 && node->slot[0].mode == 0;
    g.cell_width = node->table_length > 0 ? one / node->table_length : one;
    if (node->subtype == wave_noise) {
        g.noise = (int *)mebo_calloc(noise_entries * (int)sizeof(int));
        // Without a noise table, the buffer stays silent.
        if (!g.noise) return;
        g.fill_noise = true;
    }
    if (node->subtype == wave_sample) g.sample = source_buffer(s, node->slot[2].source);
    // Parameters without a live link keep their values: computed once.
    int self = (int)(node - s->nodes);
    bool modulated = false;
    for (int i = 0; i < 8; i++) {
        const csynth_slot &slot = node->slot[i];
        bool linked = slot.mode == CSYNTH_MODE_ADDED || slot.mode == CSYNTH_MODE_MULTIPLIED;
        // A self-link counts as live: the node reads its own buffer while it fills.
        if (linked && (slot.source == self || source_buffer(s, slot.source))) modulated = true;
    }
    int *out = node->buffer;
    for (int j = 0; j < s->length; j++) {
        if (modulated || j == 0) evaluate_all_p(s, node, j);
        if (g.default_frequency) node->slot[0].value = cycle / s->length;
        spread_voices(g);
        int level = P(node, 1) >> 4;
        for (int k = 0; k < g.voice_count; k++) {
            voice &v = g.voices[k];
            // p is the top 16 bits of the voice's phase, offset by k times slot 5 so that voices
            // can start apart.
            int p = (int)(((uint32_t)k * (uint32_t)P(node, 5) + (uint32_t)(v.phase >> 12)) & 0xFFFF);
            int w = waveform(g, v, p);
            // With slot 1 at 0x10000, level is 4,096, and a waveform at 4,096 adds 65,536 for
            // voice 0. Other voices are also scaled by their amplitude.
            int c = k == 0 ? wrap_mul(w, level) >> 8 : wrap_mul(wrap_mul(w, level) >> 12, v.amplitude >> 4) >> 8;
            out[j] = wrap_add(out[j], c);
            g.last = c;
            advance_voice(g, k, j);
        }
    }
    mebo_free(g.noise);
}

// ---------------------------------------------------------------- filters

static int *filter_input(csynth *s, csynth_node *node) { return source_buffer(s, node->slot[0].source); }

void apply_synth_filter_lphp(csynth *s, csynth_node *node) {
    const int *x = filter_input(s, node);
    int *y = node->buffer;
    // With no input or zero length, the buffer stays zeroed.
    if (!x || s->length <= 0) return;
    // First pass is a high-pass, y[j] = k (x[j] - x[j-1] + y[j-1]), with k = 1 - b*b/4 from slot
    // 2. b = 0 passes x unchanged, and b = 1.0 gives k = 0.75.
    y[0] = x[0];
    for (int j = 1; j < s->length; j++) {
        evaluate_all_p(s, node, j);
        int b = clamp_int(P(node, 2), 0, one);
        int q = mebo_fmul(b, b);
        y[j] = wrap_mul((0x40000 - q) >> 4, wrap_sub(wrap_add(x[j], y[j - 1]), x[j - 1])) >> 14;
    }
    // Second pass is a one-pole low-pass that keeps 1 - b^3 of the previous output, with b from
    // slot 1. b = 0.5 keeps 7/8, b = 1.0 passes y through, b = 0 holds y[0], and b above 1.0
    // bypasses while still tracking.
    int a = y[0];
    for (int j = 0; j < s->length; j++) {
        evaluate_all_p(s, node, j);
        int b = P(node, 1);
        if (b > one) {
            a = y[j];
            continue;
        }
        int e = clamp_int(b, 0, one) >> 1;
        int t = (((e * e) >> 15) * e) >> 14;
        int keep = (one - t) >> 2;
        a = wrap_add(wrap_mul(a, keep), wrap_mul(y[j], 0x4000 - keep)) / 0x4000;
        y[j] = a;
    }
}

void apply_synth_filter_delay(csynth *s, csynth_node *node) {
    const int *x = filter_input(s, node);
    int *y = node->buffer;
    if (!x) return;
    for (int j = 0; j < s->length; j++) {
        evaluate_all_p(s, node, j);
        // Slot 1 (already halved) spaces the taps at least one sample apart; each tap adds the
        // input from that many samples earlier.
        int spacing = P(node, 1) > 1 ? P(node, 1) : 1;
        int feedback = clamp_int(P(node, 2), 0, 0xFFFF);
        int taps = P(node, 3);
        int warp = P(node, 4) == 0 ? one : P(node, 4);
        int gain = 0x4000, scale = one, sum = 0;
        for (int i = 0; i < taps; i++) {
            int c = wrap_sub(j, wrap_mul(i, spacing));
            // With warp other than 1.0, tap i's position is also scaled by warp to the i-th power.
            // Positions outside the buffer add nothing.
            int64_t at = warp == one ? c : ((int64_t)c * scale) >> 16;
            if (at >= 0 && at < s->length) sum = wrap_add(sum, wrap_mul(x[at], gain) / 0x4000);
            // Gains start at 1.0 in 14 bits and shrink by feedback/65,536 per tap, stopping at 64.
            // Feedback 0x8000 gives gains 1, 1/2, 1/4 and so on, with at most eight taps.
            gain = (int)((int64_t)gain * feedback / 0x10000);
            scale = mebo_fmul(scale, warp);
            if (gain <= 64) break;
        }
        y[j] = sum;
    }
}

void apply_synth_filter_reduce(csynth *s, csynth_node *node) {
    const int *x = filter_input(s, node);
    int *y = node->buffer;
    if (!x) return;
    for (int j = 0; j < s->length; j++) {
        evaluate_all_p(s, node, j);
        // The input is capped at slot 1 and then floored at slot 2, so the floor wins when the two
        // cross.
        int v = x[j] < P(node, 1) ? x[j] : P(node, 1);
        v = v > P(node, 2) ? v : P(node, 2);
        int levels = P(node, 3);
        // Levels of magnitude 4 or more quantize with q = levels / 4 and steps of 0x4000 / q, so
        // levels 8 turns 0x9000 into 0x8000.
        if (levels < -3 || levels > 3) {
            int q = levels / 4;
            v = wrap_div(wrap_mul(v, q) / 0x4000 * 0x4000, q);
        }
        y[j] = v;
    }
}

void apply_synth_filter_mix(csynth *s, csynth_node *node) {
    int *y = node->buffer;
    // Slot 0 must name a rendered node, or the buffer stays zero.
    if (!filter_input(s, node)) return;
    int n = s->length;
    for (int j = 0; j < n; j++) {
        evaluate_all_p(s, node, j);
        // Slots 0-3 are summed, so up to four linked buffers mix. Slot 4 is a 16.16 gain, so
        // 0x8000 halves the sum.
        int sum = wrap_add(wrap_add(P(node, 0), P(node, 1)), wrap_add(P(node, 2), P(node, 3)));
        y[j] = wrap_mul(P(node, 4) >> 4, sum) / 4096;
    }
    if (node->slot[6].base == 0 || n < 2) return;
    // Fold into a loop: weight by a triangle, then overlap the halves.
    int half = n / 2, shift = 0;
    while ((half >> shift) > 4096) shift++;
    // Each sample in the first half and its partner half a buffer later get weights summing to
    // one: with n = 8 the weights are j/4 and (4 - j)/4.
    for (int j = 0; j < n; j++) y[j] = wrap_mul((j < half ? j : n - j) >> shift, y[j]) / (half >> shift);
    for (int j = 0; j < half; j++) y[j] = wrap_add(y[j], y[j + half]);
    // The second half copies the first, so both halves are equal.
    for (int j = half; j < n; j++) y[j] = y[j - half];
}

void apply_synth_filter(csynth *s, csynth_node *node) {
    // An existing buffer is reused and a new one is zeroed, so unknown subtypes and filters that
    // return early give silence.
    if (!node->buffer) node->buffer = (int *)mebo_calloc(s->length * (int)sizeof(int));
    if (!node->buffer) return;
    switch (node->subtype) {
    case CSYNTH_LOW_HIGH_PASS: apply_synth_filter_lphp(s, node); break;
    case CSYNTH_DELAY: apply_synth_filter_delay(s, node); break;
    case CSYNTH_REDUCE: apply_synth_filter_reduce(s, node); break;
    case CSYNTH_MIX: apply_synth_filter_mix(s, node); break;
    default: break;
    }
}

void evaluate_synth_node(csynth *s, csynth_node *node) {
    // Links never form cycles in a checked graph; the depth bound keeps an
    // unchecked one from recursing without end.
    static int depth = 0;
    // A node holding a buffer is already rendered; returning keeps each node to one render per
    // pass.
    if (node->kind == CSYNTH_EMPTY || node->buffer || s->length <= 0 || depth > CSYNTH_NODES) return;
    int self = (int)(node - s->nodes);
    depth++;
    for (csynth_slot &slot : node->slot) {
        if (slot.mode == 0) continue;
        if (!valid_node(slot.source)) {
            // A link outside the graph is switched off in the node itself, so later evaluation
            // uses only its base.
            slot.mode = 0;
            continue;
        }
        // Sources render first so evaluate_all_p finds their buffers.
        if (slot.source != self) evaluate_synth_node(s, &s->nodes[slot.source]);
    }
    depth--;
    if (node->kind == CSYNTH_GENERATOR) {
        node->buffer = (int *)mebo_calloc(s->length * (int)sizeof(int));
        if (node->buffer) render_generator(s, node);
    } else if (node->kind == CSYNTH_FILTER) {
        apply_synth_filter(s, node);
    }
}

// ---------------------------------------------------------------- rendering

static void write_output(csynth *s, csound *target) {
    // Uses s->output_node, which the caller has checked is not -1.
    const csynth_node &out_node = s->nodes[s->output_node];
    const int *buffer = out_node.buffer;
    int16_t *out = (int16_t *)mebo_sound_lock(target);
    // room counts the 16-bit samples the target holds: a 16-bit sound of length 1,000 holds 1,000.
    int64_t room = out ? (int64_t)target->length * (target->bits / 8) / 2 : 0;
    int n = s->length / 4;
    int count = (int)(n < room ? n : room);  // a short target gets what fits
    for (int k = 0; buffer && k < count; k++) {
        // Each output sample is the mean of four internal samples, clamped to ±32,767.
        int64_t sum = (int64_t)buffer[4 * k] + buffer[4 * k + 1] + buffer[4 * k + 2] + buffer[4 * k + 3];
        out[k] = (int16_t)(sum / 4 < -32767 ? -32767 : sum / 4 > 32767 ? 32767 : sum / 4);
    }
    bool loop = out_node.kind == CSYNTH_FILTER && out_node.subtype == CSYNTH_MIX && out_node.slot[6].base != 0;
    // A looping mix output stays unfaded. Otherwise the first and last 256 output samples ramp
    // linearly from and to zero, touching only samples inside the target.
    if (buffer && !loop && s->length > fade_samples) {
        for (int i = 0; i < fade_samples; i++) {
            if (i < count) out[i] = (int16_t)(out[i] * i / fade_samples);
            int end = n - 1 - i;
            if (end >= 0 && end < count) out[end] = (int16_t)(out[end] * i / fade_samples);
        }
    }
    mebo_sound_release(target);
}

int mebo_synth_generate_slice(csynth *s, csound *target, int flags) {
    if (!s || !s->generating) return 0;
    // The caller's random state is saved and every slice reseeds from s->seed, so renders with the
    // same seed draw the same numbers.
    mebo_random_save();
    mebo_srand((uint32_t)s->seed);
    // Checked at every slice: the graph may change between them.
    const char *fault = mebo_synth_check(s);
    if (fault || !valid_node(s->next_node)) {
        mebo_debugf("mebo_synth_generate: %s\n", fault ? fault : "render out of step");
        // A fault ends the render and drops partial buffers; the caller gets -1.
        s->generating = 0;
        free_buffers(s);
        mebo_random_restore();
        return -1;
    }
    // Slice 0 starts a fresh pass, with no output yet and no buffers left from earlier renders,
    // kept ones included.
    if (s->next_node == 0) {
        s->output_node = -1;
        free_buffers(s);
    }
    csynth_node *node = &s->nodes[s->next_node];
    if (node->kind != CSYNTH_EMPTY && !node->buffer) {
        // Output goes to the last index whose slice finds its node unrendered; a node rendered
        // earlier as another's source is not picked at its own index.
        s->output_node = s->next_node;
        evaluate_synth_node(s, node);
    }
    s->next_node++;
    if (s->next_node < CSYNTH_NODES) {
        mebo_random_restore();
        return 0;
    }
    s->generating = 0;
    csound *out = target;
    if (!out) {
        // Without a target, the render goes to the synth's own sound, made once with (length + 3)
        // / 4 16-bit samples.
        if (!s->sound) s->sound = mebo_create_sound((s->length + 3) / 4, 16);
        out = s->sound;
    }
    if (s->output_node >= 0 && out) write_output(s, out);
    // CSYNTH_KEEP_BUFFERS leaves node buffers readable until the next render or clear.
    if (!(flags & CSYNTH_KEEP_BUFFERS)) free_buffers(s);
    mebo_random_restore();
    return 0;
}

int mebo_synth_generate(csynth *s, csound *target, int flags) {
    if (!s) return -1;
    // Runs slices back to back until the pass ends, returning -1 on the first fault and 0 when
    // done.
    s->generating = 1;
    s->next_node = 0;
    while (s->generating)
        if (mebo_synth_generate_slice(s, target, flags) != 0) return -1;
    return 0;
}
