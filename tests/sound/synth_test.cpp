/*
 * Tests of the synth renderer, built on node graphs filled by hand: generators and filters whose
 * slots hold a base value, a source node and a mode. Graphs are rendered whole with
 * mebo_synth_generate or slice by slice with mebo_synth_generate_slice, after setting generating
 * and next_node directly. The tests check output samples, kept node buffers, which node is chosen
 * as output, and that the global random seeds are untouched. Broken graphs are checked three ways:
 * by mebo_synth_check's message, by the generator's refusal and log line, and by the pod reader,
 * which needs sound_install_hooks first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "framework/disk.h"
#include "framework/log_capture.h"
#include "framework/math.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/podfile.h"
#include "sound/audio.h"
#include "sound/synth.h"

namespace {

// Sets only kind, subtype and wrap on node i, leaving its slots and table as they were. Returns a
// reference so that callers can go on to fill its slots.
csynth_node &node(csynth *s, int i, int kind, int subtype, int wrap = 1) {
    csynth_node &n = s->nodes[i];
    n.kind = kind;
    n.subtype = subtype;
    n.wrap = wrap;
    return n;
}

// The second slot field is always written as 0. Source and mode default to 0, and callers that
// read another node pass the source index explicitly.
void set_slot(csynth_node &n, int i, int base, int source = 0, int mode = 0) { n.slot[i] = {base, 0, source, mode}; }

// A generator of one square voice at the given step and level, constant
// when the duty covers the whole cycle.
csynth_node &square(csynth *s, int i, int step, int level, int duty = 0x8000) {
    csynth_node &n = node(s, i, CSYNTH_GENERATOR, 2);
    set_slot(n, 0, step);
    set_slot(n, 1, level);
    set_slot(n, 2, duty);
    return n;
}

// Copies sound->length 16-bit values from the locked sound. Every sound read here is created
// 16-bit, or is the synth's own sound.
std::vector<int16_t> samples(csound *sound) {
    const int16_t *data = (const int16_t *)mebo_sound_lock(sound);
    return std::vector<int16_t>(data, data + sound->length);
}

// Captures the global generator's two seed words at construction. Comparing a later capture with
// it shows whether a render drew from that generator.
struct seeds {
    uint32_t high, low;
    seeds() { mebo_random_get_seeds(&high, &low); }
    bool operator==(const seeds &o) const { return high == o.high && low == o.low; }
};

TEST(Synth, OneSquareCycleFadedAtBothEnds) {
    for (int wrap : {0, 1}) {
        csynth *s = mebo_create_synth(1000);
        // The synth's length is four times the requested sample count. Each output sample averages
        // four internal ones, so out[500] = (16384 - 3*16384)/4 = -8192 is one high and three low
        // internal samples.
        ASSERT_EQ(s->length, 4000);
        csynth_node &n = square(s, 0, 0, 0x4000);  // step 0: one cycle over the sound
        n.wrap = wrap;
        EXPECT_EQ(mebo_synth_generate(s, nullptr, 0), 0);
        ASSERT_NE(s->sound, nullptr);
        std::vector<int16_t> out = samples(s->sound);
        ASSERT_EQ(out.size(), 1000u);
        EXPECT_EQ(out[0], 0);
        // The fade-in is linear over 256 samples, sample k being level*k/256, so k = 1 gives 64.
        EXPECT_EQ(out[1], 16384 / 256);
        EXPECT_EQ(out[255], 16384 * 255 / 256);
        for (int k = 256; k < 500; k++) ASSERT_EQ(out[k], 16384) << k;
        EXPECT_EQ(out[500], (16384 - 3 * 16384) / 4);  // the duty edge falls after internal sample 2000
        for (int k = 501; k < 744; k++) ASSERT_EQ(out[k], -16384) << k;
        // The fade-out mirrors the fade-in over the last 256 samples, reaching 0 at sample 999 for
        // both wrap settings.
        EXPECT_EQ(out[744], -16384 * 255 / 256);
        EXPECT_EQ(out[998], -16384 / 256);
        EXPECT_EQ(out[999], 0);
        EXPECT_EQ(s->nodes[0].buffer, nullptr);  // buffers freed without the keep flag
        mebo_destroy_synth(s);
    }
}

TEST(Synth, VoicesSpreadByRatio) {
    // Three voices at ratio 2.0 and amplitude ratio 0.5 are the base voice,
    // one an octave up at half level and one an octave down at half level.
    csynth *s = mebo_create_synth(256);
    csynth_node &voices = square(s, 0, 0x100000, 0x10000);
    // Slot 3 gives three voices, slot 4 a frequency ratio of 2.0 in 16.16 fixed point, and slot 6
    // an amplitude ratio of 0.5.
    set_slot(voices, 3, 3);
    set_slot(voices, 4, 0x20000);
    set_slot(voices, 6, 0x8000);
    square(s, 1, 0x100000, 0x10000);
    square(s, 2, 0x200000, 0x8000);
    square(s, 3, 0x80000, 0x8000);
    // CSYNTH_KEEP_BUFFERS leaves each node's int buffer allocated after the render, so they can be
    // compared sample by sample.
    mebo_synth_generate(s, nullptr, CSYNTH_KEEP_BUFFERS);
    int differ = 0;
    for (int j = 0; j < s->length; j++)
        if (s->nodes[0].buffer[j] != s->nodes[1].buffer[j] + s->nodes[2].buffer[j] + s->nodes[3].buffer[j]) differ++;
    EXPECT_EQ(differ, 0);
    EXPECT_NE(s->nodes[0].buffer[0], s->nodes[0].buffer[s->length / 16]);  // not a flat line
    // Clearing frees the rendered sound as well as the node buffers.
    mebo_synth_clear_buffers(s);
    EXPECT_EQ(s->sound, nullptr);
    EXPECT_EQ(s->nodes[0].buffer, nullptr);
    mebo_destroy_synth(s);
}

TEST(Synth, OutputIsTheLastNodeNothingNeeded) {
    for (bool five_modulates_three : {true, false}) {
        csynth *s = mebo_create_synth(64);
        csynth_node &three = square(s, 3, 0x1000000, 0x10000);
        csynth_node &five = square(s, 5, 0x400000, 0x10000);
        // Either node 3 reads node 5 or node 5 reads node 3. The output is the highest-numbered
        // node that no other node reads: 3 in the first case, 5 in the second.
        if (five_modulates_three)
            set_slot(three, 1, 0x10000, 5, CSYNTH_MODE_MULTIPLIED);
        else
            set_slot(five, 1, 0x10000, 3, CSYNTH_MODE_MULTIPLIED);
        // Starts a sliced render by hand. After four slices node 5 has a buffer only when node 3
        // needs it first.
        s->generating = 1;
        s->next_node = 0;
        for (int slice = 0; slice < 4; slice++) mebo_synth_generate_slice(s, nullptr, CSYNTH_KEEP_BUFFERS);
        EXPECT_NE(s->nodes[3].buffer, nullptr);
        EXPECT_EQ(s->nodes[5].buffer != nullptr, five_modulates_three);
        while (s->generating) mebo_synth_generate_slice(s, nullptr, CSYNTH_KEEP_BUFFERS);
        EXPECT_EQ(s->output_node, five_modulates_three ? 3 : 5);
        mebo_destroy_synth(s);
    }
}

TEST(Synth, Filters) {
    const int level = 0x10000;  // a constant input of 1.0 (65536)
    {
        // Reduce with the ceiling below the floor: the floor everywhere.
        csynth *s = mebo_create_synth(64);
        // Generator subtype 3 at a very fast step, used as a constant-level input.
        node(s, 0, CSYNTH_GENERATOR, 3);
        set_slot(s->nodes[0], 0, 0x1000000);
        set_slot(s->nodes[0], 1, level);
        csynth_node &r = node(s, 1, CSYNTH_FILTER, CSYNTH_REDUCE);
        set_slot(r, 0, 0, 0, CSYNTH_MODE_ADDED);
        // A ceiling of -0x1000 lies below the floor of 0x2000.
        set_slot(r, 1, -0x1000);
        set_slot(r, 2, 0x2000);
        set_slot(r, 3, 2);
        mebo_synth_generate(s, nullptr, 0);
        for (int16_t v : samples(s->sound)) ASSERT_EQ(v, 0x2000);
        mebo_destroy_synth(s);
    }
    {
        // Delay with feedback 0.5 and 20 taps: gains halve from 0x4000 and stop
        // after the eighth tap (the next gain would be 64).
        csynth *s = mebo_create_synth(64);
        square(s, 0, 0, level, 0x10000);
        csynth_node &d = node(s, 1, CSYNTH_FILTER, CSYNTH_DELAY);
        set_slot(d, 0, 0, 0, CSYNTH_MODE_ADDED);
        set_slot(d, 1, 2);  // halved: taps one sample apart
        set_slot(d, 2, 0x8000);
        set_slot(d, 3, 20);
        mebo_synth_generate(s, nullptr, CSYNTH_KEEP_BUFFERS);
        const int *y = s->nodes[1].buffer;
        EXPECT_EQ(y[0], 65536);
        EXPECT_EQ(y[3], 65536 + 32768 + 16384 + 8192);
        // From sample 7 on, every tap has arrived: 65536 + 32768 + 16384 + 8192 + 4096 + 2048 +
        // 1024 + 512 = 130560.
        for (int j = 7; j < s->length; j++) ASSERT_EQ(y[j], 130560) << j;
        mebo_destroy_synth(s);
    }
    {
        // A mix folded into a loop: two equal halves, no fades.
        csynth *s = mebo_create_synth(1000);
        square(s, 0, 0, level, 0x10000);
        csynth_node &m = node(s, 1, CSYNTH_FILTER, CSYNTH_MIX);
        set_slot(m, 0, 0, 0, CSYNTH_MODE_ADDED);
        set_slot(m, 4, 0x4000);
        // Slot 6 set to 1 folds the mix into a loop. Slot 4 scales the 1.0 input down to about
        // 16384 in the output.
        set_slot(m, 6, 1);
        mebo_synth_generate(s, nullptr, 0);
        std::vector<int16_t> out = samples(s->sound);
        for (int k = 0; k < 500; k++) ASSERT_EQ(out[k], out[k + 500]) << k;
        // Both ends stay near full level, so a looped mix is not faded.
        EXPECT_GE(out[0], 16380);
        EXPECT_GE(out[999], 16380);
        mebo_destroy_synth(s);
    }
    {
        // Low-pass at 0 holds the first value; high-pass at 0 passes.
        csynth *s = mebo_create_synth(64);
        csynth_node &g = node(s, 0, CSYNTH_GENERATOR, 3);
        set_slot(g, 0, 0x1000000);
        set_slot(g, 1, level);
        csynth_node &f = node(s, 1, CSYNTH_FILTER, CSYNTH_LOW_HIGH_PASS);
        set_slot(f, 0, 0, 0, CSYNTH_MODE_ADDED);
        mebo_synth_generate(s, nullptr, CSYNTH_KEEP_BUFFERS);
        for (int j = 0; j < s->length; j++) ASSERT_EQ(s->nodes[1].buffer[j], s->nodes[0].buffer[0]) << j;
        // The same synth is rendered again after a slot change; the buffers kept from the first
        // render are replaced.
        set_slot(f, 1, 0x10000);  // fully open
        mebo_synth_generate(s, nullptr, CSYNTH_KEEP_BUFFERS);
        for (int j = 0; j < s->length; j++) ASSERT_EQ(s->nodes[1].buffer[j], s->nodes[0].buffer[j]) << j;
        mebo_destroy_synth(s);
    }
}

// With no nodes there is no output node (-1), the given target keeps its 1234s, and the seeds do
// not move.
TEST(Synth, EmptyGraphWritesNothing) {
    csynth *s = mebo_create_synth(300);
    csound *target = mebo_create_sound(300, 16);
    int16_t *data = (int16_t *)mebo_sound_lock(target);
    for (int i = 0; i < 300; i++) data[i] = 1234;
    mebo_srand(5);
    seeds before;
    mebo_synth_generate(s, target, 0);
    EXPECT_TRUE(seeds() == before);
    for (int i = 0; i < 300; i++) ASSERT_EQ(data[i], 1234);
    EXPECT_EQ(s->output_node, -1);
    mebo_synth_generate(s, nullptr, 0);  // its own sound: made, silent
    ASSERT_NE(s->sound, nullptr);
    EXPECT_EQ(s->sound->length, 300);
    for (int16_t v : samples(s->sound)) ASSERT_EQ(v, 0);
    mebo_destroy_sound(target);
    mebo_destroy_synth(s);
}

// Every waveform and filter, noise included.
csynth *busy_graph(int n) {
    csynth *s = mebo_create_synth(n);
    // A fixed per-synth seed, so that the noise waveforms give the same samples on every render.
    s->seed = 99;
    for (int w = 0; w < 8; w++) {
        csynth_node &g = node(s, w, CSYNTH_GENERATOR, w, w % 2);
        set_slot(g, 0, 0x40000 + w * 0x11000);
        set_slot(g, 1, 0x8000);
        set_slot(g, 2, w == 4 ? 0x3000 : 0x5000);
        set_slot(g, 3, 4);
        set_slot(g, 4, 0x18000);
        set_slot(g, 5, 0x1234);
        set_slot(g, 6, 0xC000);
        set_slot(g, 7, 300);
        // Every node gets 16 table entries except node 5, which gets none. All 64 table bytes are
        // filled regardless.
        g.table_length = w == 5 ? 0 : 16;
        for (int t = 0; t < 64; t++) g.table[t] = (signed char)((t * 37) % 241 - 120);
    }
    node(s, 8, CSYNTH_GENERATOR, 4);  // table noise
    set_slot(s->nodes[8], 0, 0x200000);
    set_slot(s->nodes[8], 1, 0x8000);
    set_slot(s->nodes[7], 2, 0, 8, CSYNTH_MODE_ADDED);  // waveform 7 plays node 8
    // Filters 9 to 12 form a chain, each reading the node before it. Slot 1 is added from
    // generator f and slot 2 is multiplied by generator 3.
    for (int f = 1; f <= 4; f++) {
        csynth_node &flt = node(s, 8 + f, CSYNTH_FILTER, f);
        set_slot(flt, 0, 0, 8 + f - 1, CSYNTH_MODE_ADDED);
        set_slot(flt, 1, 0x4000 + f, f, CSYNTH_MODE_ADDED);
        set_slot(flt, 2, 0x3000, 3, CSYNTH_MODE_MULTIPLIED);
        // Node 10's slot 3 is its delay tap count, as the extreme-value test bounds it.
        set_slot(flt, 3, f == 2 ? 6 : 9);
        set_slot(flt, 4, f == 2 ? 0x12000 : 0x8000);
    }
    return s;
}

TEST(Synth, SlicesEqualAWholeRender) {
    csynth *s = busy_graph(2000);
    csound *whole = mebo_create_sound(2000, 16), *sliced = mebo_create_sound(2000, 16);
    mebo_srand(1);
    seeds before;
    EXPECT_EQ(mebo_synth_generate(s, whole, 0), 0);
    EXPECT_TRUE(seeds() == before);
    s->generating = 1;
    s->next_node = 0;
    int slices = 0;
    while (s->generating) {
        // Draws between slices move the global generator. Equal output then shows that the sliced
        // render does not depend on it.
        mebo_random(1000);  // other users of the generator between slices
        mebo_synth_generate_slice(s, sliced, 0);
        slices++;
    }
    // For 2000 samples the 13 nodes need 32 slices. The output is node 12, the end of the filter
    // chain.
    EXPECT_EQ(slices, 32);
    EXPECT_EQ(s->output_node, 12);
    std::vector<int16_t> out = samples(whole);
    EXPECT_EQ(out, samples(sliced));
    int loud = 0;
    for (int16_t v : out) loud += v != 0;
    EXPECT_GT(loud, 1000);

    // A short target gets what fits.
    csound *shorter = mebo_create_sound(10, 16);
    // A 10-sample target receives the first 10 samples of the full render.
    mebo_synth_generate(s, shorter, 0);
    EXPECT_EQ(samples(shorter), std::vector<int16_t>(out.begin(), out.begin() + 10));
    for (csound *c : {whole, sliced, shorter}) mebo_destroy_sound(c);
    mebo_destroy_synth(s);
}

TEST(Synth, GuardsWhileRendering) {
    // A sample source without a buffer plays silence; a triangle peak of 2
    // divides by 1.
    csynth *s = mebo_create_synth(64);
    csynth_node &player = node(s, 0, CSYNTH_GENERATOR, 7);
    set_slot(player, 0, 0x100000);
    set_slot(player, 1, 0x10000);
    // Node 9 is never set up, so the player has no buffer to read.
    set_slot(player, 2, 0, 9);
    mebo_synth_generate(s, nullptr, CSYNTH_KEEP_BUFFERS);
    for (int j = 0; j < s->length; j++) ASSERT_EQ(s->nodes[0].buffer[j], 0);
    csynth_node &tri = node(s, 1, CSYNTH_GENERATOR, 1);
    set_slot(tri, 0, 0x100000);
    set_slot(tri, 1, 0x10000);
    set_slot(tri, 2, 2);
    mebo_synth_generate(s, nullptr, CSYNTH_KEEP_BUFFERS);
    // At level 0x10000 the bottom of the triangle is -65536, which is -4096 * 16.
    EXPECT_EQ(s->nodes[1].buffer[0], -4096 * 16);  // phase 0: the bottom
    mebo_destroy_synth(s);

    // Extreme values everywhere wrap without undefined behaviour.
    for (int extreme : {INT_MIN, INT_MAX, -1}) {
        csynth *e = busy_graph(256);
        for (int i = 0; i < 13; i++)
            for (int k = 0; k < 8; k++)
                if (k != 3 || i >= 8) e->nodes[i].slot[k].base ^= extreme;
        e->nodes[10].slot[3].base = 40;  // a bounded number of delay taps
        EXPECT_EQ(mebo_synth_generate(e, nullptr, 0), 0);
        mebo_destroy_synth(e);
    }
}

TEST(Synth, BrokenGraphsAreRefused) {
    sound_install_hooks();  // the pod reader checks graphs through them
    struct broken {
        const char *fault;
        void (*make)(csynth *s);
        // A table of 65 entries cannot be written out, so that case skips the pod round trip.
        bool storable = true;  // the pod writer keeps tables to 64 entries
    };
    const broken cases[] = {
        {"link cycle",
         [](csynth *s) {
             // Node 1 reads node 2, node 2 reads node 4 and node 4 reads node 1, which closes a
             // loop.
             set_slot(square(s, 1, 0x100000, 0x10000), 3, 0, 2, CSYNTH_MODE_ADDED);
             set_slot(square(s, 2, 0x100000, 0x10000), 1, 0, 4, CSYNTH_MODE_MULTIPLIED);
             set_slot(square(s, 4, 0x100000, 0x10000), 0, 0, 1, CSYNTH_MODE_ADDED);
         }},
        {"filter input outside the graph",
         [](csynth *s) { set_slot(node(s, 0, CSYNTH_FILTER, CSYNTH_DELAY), 0, 0, 32); }},
        {"sample source outside the graph",
         [](csynth *s) { set_slot(node(s, 3, CSYNTH_GENERATOR, 7), 2, 0, -1); }},
        {"table length out of range", [](csynth *s) { node(s, 0, CSYNTH_GENERATOR, 5).table_length = 65; }, false},
        {"length not a multiple of 4", [](csynth *s) { s->length = 1002; }},
        {"too short for its fades", [](csynth *s) { s->length = 800; }},
        {"mix loop shorter than 2 samples",
         [](csynth *s) {
             // A length of 0 leaves a looped mix with no room for the two samples it needs.
             s->length = 0;
             set_slot(node(s, 0, CSYNTH_FILTER, CSYNTH_MIX), 6, 1);
         }},
    };
    for (const broken &c : cases) {
        csynth *s = mebo_create_synth(1000);
        c.make(s);
        ASSERT_NE(mebo_synth_check(s), nullptr) << c.fault;
        // Expects the exact fault text, and the same text in both log lines.
        EXPECT_STREQ(mebo_synth_check(s), c.fault);
        {
            log_capture log;
            EXPECT_EQ(mebo_synth_generate(s, nullptr, 0), -1) << c.fault;
            EXPECT_TRUE(log.has(std::string("mebo_synth_generate: ") + c.fault)) << log.text();
        }
        // A refused render neither starts slicing nor makes a sound.
        EXPECT_EQ(s->generating, 0);
        EXPECT_EQ(s->sound, nullptr);

        // The same graph in a pod file is refused by the reader.
        if (!c.storable) {
            mebo_destroy_synth(s);
            continue;
        }
        cpod *pod = mebo_create_pod(1);
        cpod_add_item(pod, CPOD_SYNTH, s);
        cbuffer *file = mebo_create_buffer(0);
        mebo_save_pod_file("", pod, file);
        // Rewinds the buffer so the reader starts at the first saved byte.
        file->position = 0;
        log_capture log;
        EXPECT_EQ(mebo_load_pod_file("", file), nullptr) << c.fault;
        EXPECT_TRUE(log.has(std::string("mebo_load_pod_file: bad synth: ") + c.fault)) << log.text();
        mebo_destroy_buffer(file);
        mebo_destroy_pod(pod);
    }
    csynth *fine = busy_graph(1000);
    EXPECT_EQ(mebo_synth_check(fine), nullptr);
    mebo_destroy_synth(fine);
    // The maximum applies to the internal length, four times the requested count, so
    // CSYNTH_MAX_LENGTH/4 + 1 is just over it.
    EXPECT_EQ(mebo_create_synth(-1), nullptr);
    EXPECT_EQ(mebo_create_synth(CSYNTH_MAX_LENGTH / 4 + 1), nullptr);
}

}  // namespace
