/*
 * Tests the XM loader, saver, pitch table and replayer by building modules in memory with xm_bytes
 * and loading them with load_xm_bytes. Each test then either inspects the parsed module or renders
 * it through a player that owns the module and a playstate at 22050 Hz. dc_module builds a
 * one-channel song whose instrument is a constant looped sample, so a note at full volume mixes to
 * the known value dc_out and each effect shows up as an exact volume, pitch or sample. At the
 * default tempo 6 and bpm 125 a tick is 441 samples and a row 2646, the steps the replayer tests
 * render in. Loader failures are checked by both a null result and the logged error text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "framework/log_capture.h"
#include "framework/math.h"
#include "framework/mem.h"
#include "sound/audio.h"
#include "sound/xm.h"
#include "sound/xm_bytes.h"
#include "support/test_support.h"

namespace {

using cell = std::vector<int>;  // note, instrument, volume, effect, parameter

const int dc_value = 3000;      // every sample of the test instrument
// 3000 / 3 = 1000.
const int dc_out = dc_value / 3;  // one channel at full volume, as mixed

// A one-channel module: patterns of the given rows (one cell a row), and
// instrument 1, a looped sample of constant value.
std::string dc_module(const std::vector<std::vector<cell>> &patterns, xm_bytes::header_fields h = {},
                      xm_bytes::sample_fields smp = {}) {
    // The pattern count follows the list given. An empty order list is filled as i % patterns, so
    // a song of length 10 over one pattern plays pattern 0 ten times.
    h.patterns = (int)patterns.size();
    h.instruments = 1;
    if (h.order.empty())
        for (int i = 0; i < h.song_length; i++) h.order.push_back(i % h.patterns);
    xm_bytes b;
    b.header(h);
    for (const auto &rows : patterns) b.pattern((int)rows.size(), xm_bytes::cells(rows));
    // The default instrument is used only when the caller passes no sample data: 64 values of
    // dc_value, looped over all 128 bytes.
    if (smp.data.empty()) {
        smp.data = xm_bytes::wide_data(std::vector<int>(64, dc_value));
        smp.loop_length = 128;
        smp.type = 0x11;
    }
    return b.instrument(1).sample(smp).s;
}

// Owns both its module, freed in the destructor, and a heap playstate that is marked active right
// after init, so render() plays from order 0 at once.
struct player {
    xm_module *module;
    std::unique_ptr<xm_playstate> state = std::make_unique<xm_playstate>();
    explicit player(const std::string &bytes, int rate = 22050) : module(load_xm_bytes(bytes)) {
        EXPECT_NE(module, nullptr);
        mebo_mix_xm_init(module, state.get(), rate);
        state->active = 1;
    }
    ~player() { mebo_destroy_xm(module); }
    std::vector<int16_t> render(int count) {
        // The buffer is prefilled with 0x5555, so a test can see which samples the mixer left
        // unwritten.
        std::vector<int16_t> out(count, 0x5555);
        mebo_mix_xm_chunk(state.get(), out.data(), count);
        return out;
    }
    xm_channel &channel(int c = 0) { return state->channels[c]; }
};

TEST(XmLoader, ChannelsPatternsAndSamples) {
    xm_bytes::header_fields h;
    h.channels = 8;
    // Eight channels load; the ninth is refused with a logged reason.
    xm_module *eight = load_xm_bytes(xm_bytes().header(h).pattern(4, "").s);
    EXPECT_NE(eight, nullptr);
    mebo_destroy_xm(eight);
    h.channels = 9;
    {
        log_capture log;
        EXPECT_EQ(load_xm_bytes(xm_bytes().header(h).pattern(4, "").s), nullptr);
        EXPECT_TRUE(log.has("more than 8 channels")) << log.text();
    }

    // Packed size 0 is an empty pattern of its rows.
    h.channels = 2;
    h.patterns = 2;
    xm_bytes b;
    b.header(h).pattern(7, "");
    // A header of length 10: its tenth byte (0x81, a note follows) is read as
    // the first packed byte.
    b.u32(10).u8(0).u16(1).u16(2).u8(0x81).u8(49).u8(0x80);
    // The mismatched header is logged as a warning, not an error: the module still loads with the
    // cells that were read.
    log_capture log;
    xm_module *m = load_xm_bytes(b.s);
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(log.has("** mebo_load_xm warning: pattern reader failure!\n"));
    EXPECT_EQ(m->patterns[0].rows, 7);
    for (int c = 0; c < 2; c++)
        for (uint8_t v : m->patterns[0].cells[c]) EXPECT_EQ(v, 0);
    EXPECT_EQ(m->patterns[1].cells[0][0], 49);
    EXPECT_EQ(m->patterns[1].cells[1][0], 0);
    // Slot 0 is the built-in silent instrument, 1024 samples long; the file's instruments start at
    // slot 1.
    EXPECT_EQ(m->instruments[0].length, 1024);  // the silent built-in
    mebo_destroy_xm(m);
}

TEST(XmLoader, SampleDecoding) {
    xm_bytes::header_fields h;
    h.instruments = 3;
    xm_bytes b;
    b.header(h).pattern(1, "");
    xm_bytes::sample_fields wide;  // 100 bytes: 50 samples
    wide.data = xm_bytes::wide_data(std::vector<int>(50, -7));
    // Loop start and length are in bytes, and the loader halves them for 16-bit data: 21 becomes
    // 10 and 20 becomes 10.
    wide.loop_start = 21;
    wide.loop_length = 20;
    wide.type = 0x11;
    b.instrument(1).sample(wide);
    xm_bytes::sample_fields narrow;
    narrow.data = std::string("\x0A\xF6\x00", 3);
    narrow.type = 0;
    b.instrument(1).sample(narrow);
    xm_bytes::sample_fields first, second;
    first.data = xm_bytes::wide_data({1, 2, 3});
    second.data = xm_bytes::wide_data({9, 8});
    second.volume = 33;
    // Of an instrument with two samples only the second is kept: count 1, length 2, first value 9,
    // volume 33.
    b.instrument(2).sample(first).sample(second);

    xm_module *m = load_xm_bytes(b.s);
    ASSERT_NE(m, nullptr);
    const xm_instrument &w = m->instruments[1];
    EXPECT_EQ(w.length, 50);
    EXPECT_EQ(w.loop_start, 10);
    EXPECT_EQ(w.loop_length, 10);
    EXPECT_EQ(w.data[49], -7);
    EXPECT_EQ(w.data[50], -7);
    const xm_instrument &n = m->instruments[2];
    ASSERT_EQ(n.length, 3);
    // The 8-bit sample is converted to 16-bit values, with bits set to 16 and type flag 0x10
    // raised.
    EXPECT_EQ(n.data[0], 2560);
    EXPECT_EQ(n.data[1], 0);
    EXPECT_EQ(n.data[2], 0);
    EXPECT_EQ(n.data[3], 2560);  // guard: a copy of the first
    EXPECT_EQ(n.bits, 16);
    EXPECT_TRUE(n.type & 0x10);
    const xm_instrument &two = m->instruments[3];
    EXPECT_EQ(two.sample_count, 1);
    ASSERT_EQ(two.length, 2);
    EXPECT_EQ(two.data[0], 9);
    EXPECT_EQ(two.volume, 33);

    // Saved again, the instrument has one sample; a second save is the same.
    std::string saved = save_xm_bytes(m);
    xm_module *back = load_xm_bytes(saved);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->instruments[3].sample_count, 1);
    EXPECT_EQ(back->instruments[3].data[1], 8);
    EXPECT_EQ(back->instruments[2].data[0], 2560);
    EXPECT_EQ(save_xm_bytes(back), saved);
    mebo_destroy_xm(back);
    mebo_destroy_xm(m);
}

TEST(XmSaver, HeaderAndPackedCells) {
    xm_bytes::header_fields h;
    h.channels = 3;
    h.song_length = 2;
    h.order = {0, 0};
    h.instruments = 2;
    std::string rows = xm_bytes::cells({{}, {0, 1, 0x40, 0x0A, 0x0F}, {61, 2, 0x30, 3, 0x20}});
    xm_bytes b;
    b.header(h).pattern(1, rows).instrument(0, "empty");
    xm_bytes::sample_fields smp;
    smp.data = xm_bytes::wide_data({5, -5});
    b.instrument(1).sample(smp);
    xm_module *m = load_xm_bytes(b.s);
    ASSERT_NE(m, nullptr);
    std::string out = save_xm_bytes(m);

    // Little-endian readers of 16- and 32-bit fields in the saved bytes.
    auto u16 = [&](size_t at) { return (uint8_t)out[at] | (uint8_t)out[at + 1] << 8; };
    auto u32 = [&](size_t at) { return (uint32_t)u16(at) | (uint32_t)u16(at + 2) << 16; };
    ASSERT_GT(out.size(), 400u);
    EXPECT_EQ(out.substr(0, 17), "Extended Module: ");
    EXPECT_EQ(out.substr(17, 4), std::string("test"));
    EXPECT_EQ((uint8_t)out[37], 0x1A);
    EXPECT_EQ(u16(58), 0x0104);
    // The header size is counted from offset 60, so the first pattern starts at 60 + 276 = 336.
    EXPECT_EQ(u32(60), 276u);
    EXPECT_EQ(u16(64), 2);   // song length
    EXPECT_EQ(u16(68), 3);   // channels
    EXPECT_EQ(u16(72), 2);   // instruments
    EXPECT_EQ(u16(76), 6);   // tempo
    EXPECT_EQ(u16(78), 125);

    // The pattern header is 9 bytes long, packing type 0, one row, followed by its packed size.
    size_t at = 336;
    EXPECT_EQ(u32(at), 9u);
    EXPECT_EQ((uint8_t)out[at + 4], 0);
    EXPECT_EQ(u16(at + 5), 1);
    // An empty cell packs to a flag byte alone. A cell without a note packs to a flag byte and
    // four fields. A full cell is written as its five bytes with no flag, giving 1 + 5 + 5 = 11
    // bytes.
    std::string packed = std::string("\x80", 1) + "\x9E\x01\x40\x0A\x0F" + "\x3D\x02\x30\x03\x20";
    EXPECT_EQ(u16(at + 7), (int)packed.size());
    EXPECT_EQ(out.substr(at + 9, packed.size()), packed);

    at += 9 + packed.size();
    // The size field still reads 263, but an instrument without samples takes only 29 bytes, with
    // its sample count at offset 27.
    EXPECT_EQ(u32(at), 263u);  // an instrument without samples: 29 bytes
    EXPECT_EQ(u16(at + 27), 0);
    at += 29;
    EXPECT_EQ(u32(at), 263u);
    EXPECT_EQ(u16(at + 27), 1);
    EXPECT_EQ(u32(at + 29), 40u);
    EXPECT_EQ(u32(at + 29 + 4 + 96 + 96 + 14 + 2 + 22), 4u);  // length in bytes
    // The sample data closes the file as two 16-bit values, 4 bytes.
    EXPECT_EQ(out.substr(out.size() - 4), xm_bytes::wide_data({5, -5}));

    EXPECT_EQ(out, save_xm_bytes(m));
    xm_module *back = load_xm_bytes(out);
    EXPECT_EQ(save_xm_bytes(back), out);
    mebo_destroy_xm(m);

    // A write that does not go through is reported.
    char small[100];
    cfile *fixed = mebo_fopen_memory(small, sizeof small);
    // A 100-byte memory file cannot hold the module, and the failed write returns 1.
    EXPECT_EQ(mebo_save_xm_to_file(back, fixed), 1);
    mebo_fclose(fixed);
    mebo_destroy_xm(back);

    test_temp_dir dir;
    xm_module *empty = mebo_create_xm();
    // Saving into a missing folder returns 1; saving into the temporary folder returns 0.
    EXPECT_EQ(mebo_save_xm(empty, "/nonexistent/folder/module"), 1);
    EXPECT_EQ(mebo_save_xm(empty, dir.file("module").c_str()), 0);
    mebo_destroy_xm(empty);
    log_capture log;
    EXPECT_EQ(mebo_load_xm(dir.file("missing").c_str()), nullptr);
    EXPECT_TRUE(log.has("could not open\n"));
}

TEST(XmLoader, RefusesBrokenModules) {
    struct broken {
        const char *what;
        std::string data;
    };
    auto with = [](auto change) {
        xm_bytes::header_fields h;
        change(h);
        return xm_bytes().header(h);
    };
    xm_bytes::sample_fields smp;
    smp.data = xm_bytes::wide_data({1, 2, 3, 4});
    auto instrument_with = [&](auto change) {
        xm_bytes::header_fields h;
        h.instruments = 1;
        xm_bytes::sample_fields f = smp;
        change(f);
        return xm_bytes().header(h).pattern(1, "").instrument(1).sample(f).s;
    };
    // Each case must load to null and log its reason after the fixed error prefix. Several cases
    // share one reason: an order past the only pattern, and zero patterns under the default song
    // length; 13 volume points, and 13 panning points.
    const broken cases[] = {
        {"pattern of more than 64 rows", xm_bytes().header({}).pattern(65, "").s},
        {"song longer than 256 orders", with([](auto &h) { h.song_length = 257; }).pattern(1, "").s},
        {"order names a missing pattern", with([](auto &h) { h.order = std::vector<int>(201, 0); h.order[200] = 1; })
                                              .pattern(1, "").s},
        {"order names a missing pattern", with([](auto &h) { h.patterns = 0; }).s},
        {"more than 256 patterns", with([](auto &h) { h.patterns = 257; }).s},
        {"more than 128 instruments", with([](auto &h) { h.instruments = 129; }).s},
        {"cell names a missing instrument",
         with([](auto &h) { h.instruments = 1; }).pattern(1, xm_bytes::cells({{49, 2}})).instrument(0).s},
        {"bpm below 4", with([](auto &h) { h.bpm = 3; }).pattern(1, "").s},
        {"envelope of more than 12 points",
         instrument_with([](auto &f) { f.envelope.assign(13, {0, 0}); for (int i = 0; i < 13; i++) f.envelope[i].first = i; })},
        {"envelope of more than 12 points", instrument_with([](auto &f) { f.panning_points = 13; })},
        {"envelope with two points at one position",
         instrument_with([](auto &f) { f.envelope = {{0, 64}, {5, 30}, {5, 0}}; })},
        {"sample loop outside its sample", instrument_with([](auto &f) { f.loop_start = 4; f.loop_length = 6; f.type = 0x11; })},
        {"sample data missing from the file", instrument_with([](auto &f) { f.length = 10; })},
        {"sample header missing from the file", xm_bytes().header([] {
             xm_bytes::header_fields h;
             h.instruments = 1;
             return h;
         }()).pattern(1, "").instrument(3).s},
    };
    for (const broken &c : cases) {
        log_capture log;
        EXPECT_EQ(load_xm_bytes(c.data), nullptr) << c.what;
        EXPECT_TRUE(log.has(std::string("** mebo_load_xm error: ") + c.what)) << c.what << ": " << log.text();
    }
    // Without patterns, a song of length 0 is fine; an inactive loop may lie
    // anywhere.
    xm_module *m = load_xm_bytes(with([](auto &h) { h.patterns = 0; h.song_length = 0; }).s);
    EXPECT_NE(m, nullptr);
    mebo_destroy_xm(m);
    m = load_xm_bytes(instrument_with([](auto &f) { f.loop_start = 400; f.loop_length = 6; f.type = 0x10; }));
    EXPECT_NE(m, nullptr);
    mebo_destroy_xm(m);
}

TEST(XmPitch, OctavesAndLength) {
    // Fine pitch is counted in 1/256 semitone, so note 48 with +256 equals note 49. Below the
    // table the step is 1, and far above it the largest int.
    EXPECT_EQ(get_delta(49, 0), 6271863);
    EXPECT_EQ(get_delta(61, 0), 12543727);  // an octave up: twice the step
    EXPECT_EQ(get_delta(48, 256), get_delta(49, 0));
    EXPECT_EQ(get_delta(50, -256), get_delta(49, 0));
    EXPECT_EQ(get_delta(-1, 0), 1);
    EXPECT_EQ(get_delta(380, 0), 2147483647);  // far above the table: the largest step
    EXPECT_GT(get_delta(49, 32), get_delta(49, 0));

    xm_bytes::header_fields h;
    h.song_length = 10;
    xm_module *m = load_xm_bytes(dc_module({{{}}}, h));
    ASSERT_NE(m, nullptr);
    // The count works out to 64 rows of 2646 samples per order: 10 × 64 × 2646 = 1693440.
    EXPECT_EQ(mebo_calculate_xm_length(m), 1693440);
    m->song_length = 0;
    EXPECT_EQ(mebo_calculate_xm_length(m), 0);
    mebo_destroy_xm(m);
}

TEST(XmReplayer, TickAndRowLengthsAndKeyOff) {
    // Row 0 empty, row 1 plays the note, row 2 keys it off.
    player p(dc_module({{{}, {49, 1}, {97}, {}}}));
    EXPECT_EQ(p.state->samples_per_tick, 441);
    std::vector<int16_t> out = p.render(4 * 2646);
    // Row 0 is silent, and sample 2646 itself is still 0 because the new note's weight starts at
    // 0.
    for (int i = 0; i <= 2646; i++) ASSERT_EQ(out[i], 0) << i;  // the fade-in starts at weight 0
    EXPECT_NE(out[2647], 0);
    // The new note fades in over 128 samples, then plays at full level.
    EXPECT_EQ(out[2646 + 64], (dc_value * 64 >> 7) / 3);
    for (int i = 2646 + 128; i < 2 * 2646; i++) ASSERT_EQ(out[i], dc_out) << i;
    // Key off: the old sound fades out over 128 samples.
    for (int i = 0; i < 128; i++) ASSERT_EQ(out[2 * 2646 + i], (dc_value * (128 - i) >> 7) / 3) << i;
    for (int i = 2 * 2646 + 128; i < 4 * 2646; i++) ASSERT_EQ(out[i], 0) << i;
}

TEST(XmReplayer, VolumeSlideDown) {
    struct slide_case {
        int param;
        std::vector<int> volumes;  // after ticks 0, 1, 2, ...
    };
    const slide_case cases[] = {
        {0x0F, {64, 49, 34, 19, 4, 0, 64}},  // the next row's note restores 64
        {0x01, {64, 63, 62, 61, 60, 59, 64}},
    };
    for (const slide_case &c : cases) {
        player p(dc_module({{{49, 1, 0, 0x0A, c.param}, {49, 1, 0, 0x0A, c.param}}}));
        for (size_t t = 0; t < c.volumes.size(); t++) {
            p.render(441);
            EXPECT_EQ(p.channel().volume, c.volumes[t]) << "param " << c.param << " tick " << t;
        }
    }
}

TEST(XmReplayer, PositionJumpAndSongEnd) {
    xm_bytes::header_fields h;
    h.song_length = 2;
    h.tempo = 1;
    // Order 1's last row holds B with parameter 1 (or 7, past the song).
    for (int target : {1, 7}) {
        player p(dc_module({{{49, 1}, {}}, {{}, {0, 0, 0, 0x0B, target}}}, h));
        // With tempo 1 each row is one tick, so four ticks play both orders and leave the position
        // at 2. The jump is taken on the next sample.
        p.render(441 * 4);
        EXPECT_EQ(p.state->position, 2);
        p.render(1);
        // A target past the song wraps to order 0. Either way the state stays active even though
        // it does not loop.
        EXPECT_EQ(p.state->position, target == 1 ? 1 : 0) << target;
        EXPECT_TRUE(p.state->active);
        EXPECT_EQ(p.state->loop, 0);
    }
    // Without it a state that does not loop stops and writes nothing more.
    player p(dc_module({{{49, 1}, {}}, {{}, {}}}, h));
    std::vector<int16_t> out = p.render(441 * 6);
    EXPECT_FALSE(p.state->active);
    EXPECT_EQ(out[441 * 4 - 1], dc_out);
    // A song that has ended leaves the rest of the buffer as prefilled.
    for (int i = 441 * 4; i < 441 * 6; i++) ASSERT_EQ(out[i], 0x5555) << i;
    // Looping, it starts again at order 0.
    player q(dc_module({{{49, 1}, {}}, {{}, {}}}, h));
    q.state->loop = 1;
    q.render(441 * 4 + 1);
    EXPECT_EQ(q.state->position, 0);
    EXPECT_TRUE(q.state->active);
}

TEST(XmReplayer, TonePortamentoStopsOnTarget) {
    // Three semitones a tick up from 49 toward 56.
    player p(dc_module({{{49, 1}, {56, 0, 0, 3, 0x30}}}));
    p.render(2646);
    std::vector<std::pair<int, int>> expected = {{49, 0}, {52, 0}, {55, 0}, {56, 0}, {56, 0}, {56, 0}};
    for (auto [note, fine] : expected) {
        p.render(441);
        EXPECT_EQ(p.channel().note, note);
        EXPECT_EQ(p.channel().fine_pitch, fine);
    }
    EXPECT_EQ(p.channel().step, get_delta(56, 0));
    EXPECT_EQ(p.channel().portamento_target, 56);
    // Up by 2.5 semitones onto the target's note: no fine pitch is left over.
    player r(dc_module({{{49, 1}, {51, 0, 0, 3, 0x28}}}));
    // 49 + 2.5 would pass 51, so the note stops on 51 with fine pitch 0.
    r.render(2646 + 441 * 2);
    EXPECT_EQ(r.channel().note, 51);
    EXPECT_EQ(r.channel().fine_pitch, 0);
    // Down by 0x28 (640/256 semitone a tick) from 56 to 53.
    player q(dc_module({{{56, 1}, {53, 0, 0, 3, 0x28}}}));
    q.render(2646 + 441);
    q.render(441);
    EXPECT_EQ(q.channel().note, 53);
    // After one tick down, 56 − 2.5 = 53.5, held as note 53 plus fine 128; the next tick stops on
    // 53.
    EXPECT_EQ(q.channel().fine_pitch, 128);
    q.render(441);
    EXPECT_EQ(q.channel().note, 53);
    EXPECT_EQ(q.channel().fine_pitch, 0);
}

TEST(XmReplayer, VibratoAndEnvelope) {
    // Vibrato speed 4, depth 8: the phase moves 128 a tick.
    xm_bytes::sample_fields smp;
    smp.data = xm_bytes::wide_data(std::vector<int>(64, dc_value));
    smp.loop_length = 128;
    smp.type = 0x11;
    smp.finetune = 20;
    smp.relative_note = 2;
    player p(dc_module({{{49, 1, 0, 4, 0x48}}}, {}, smp));
    for (int t = 0; t < 6; t++) {
        p.render(441);
        // The expected offset folds the phase into a triangle. At t = 0, phase 128 gives a = 640
        // and an offset of (512 − 640) × 8 / 16 = −64, so the step is get_delta(51, −74). Here 51
        // is note 49 plus relative note 2, and finetune 20 contributes −10.
        int phase = 128 * (t + 1);
        int a = (phase + 512) % 2048;
        if (a > 1023) a = 2048 - a;
        int offset = (512 - a) * 8 / 16;
        EXPECT_EQ(p.channel().vibrato_phase, phase);
        EXPECT_EQ(p.channel().step, get_delta(51, -10 + offset)) << t;
    }

    // An envelope from 64 down to 0 over 4 ticks, then held.
    smp.finetune = 0;
    smp.relative_note = 0;
    smp.envelope = {{0, 64}, {4, 0}};
    smp.envelope_type = 1;
    player e(dc_module({{{49, 1}}}, {}, smp));
    // The volume falls linearly by 64 / 4 = 16 a tick and holds at the last point.
    for (int expected : {64, 48, 32, 16, 0, 0}) {
        e.render(441);
        EXPECT_EQ(e.channel().envelope_volume, expected);
    }
    smp.envelope_type = 0;  // switched off: full volume
    player off(dc_module({{{49, 1}}}, {}, smp));
    off.render(441 * 5);
    EXPECT_EQ(off.channel().envelope_volume, 64);
}

TEST(XmReplayer, NoiseFromTheStatesGeneratorAndInstrumentHooks) {
    // 8-bit instruments play white noise from the state's own generator,
    // leaving the framework's (main thread) generator alone.
    player p(dc_module({{{49, 1}}}));
    p.module->instruments[1].bits = 8;
    mebo_rng own;
    mebo_rng_seed(&own, 3);
    // The state draws noise from this generator, so the main generator's seeds must come out
    // unchanged.
    p.state->rng = &own;
    uint32_t high, low, high_after, low_after;
    mebo_random_get_seeds(&high, &low);
    std::vector<int16_t> out = p.render(2000);
    mebo_random_get_seeds(&high_after, &low_after);
    EXPECT_EQ(high, high_after);
    EXPECT_EQ(low, low_after);
    int changes = 0;
    // The first 200 samples are left out of the count; every value must fall between 0 and 32000 /
    // 3.
    for (int i = 200; i < 2000; i++) changes += out[i] != out[i - 1];
    EXPECT_GT(changes, 1500);
    for (int16_t v : out) ASSERT_TRUE(v >= 0 && v <= 32000 / 3) << v;

    // A generator hook plays instead of the sample, with the amplitude.
    player h(dc_module({{{49, 1}}}));
    h.module->instruments[1].generator = [](xm_playstate *, xm_channel *ch, int16_t *target, int count,
                                            int amplitude) {
        for (int i = 0; i < count; i++) target[i] = (int16_t)(amplitude / 4 + ch->index);
    };
    out = h.render(1000);
    // At full volume the hook is handed amplitude 4096, and channel 0 adds nothing, so the output
    // is 1024 mixed to 341.
    EXPECT_EQ(out[999], (4096 / 4) / 3);
}

TEST(XmReplayer, GuardsAtRenderTime) {
    // A sample shorter than the song gets what fits.
    xm_bytes::header_fields h;
    h.song_length = 1;
    xm_module *m = load_xm_bytes(dc_module({{{49, 1}}}, h));
    ASSERT_NE(m, nullptr);
    int whole = mebo_calculate_xm_length(m);
    // One order at 64 rows of 6 ticks of 441 samples, as in OctavesAndLength.
    EXPECT_EQ(whole, 441 * 6 * 64);
    csound *shorter = mebo_create_sound(1000, 16);
    int16_t *data = (int16_t *)mebo_sound_lock(shorter);
    mebo_mix_xm(m, shorter);
    // The 1000-sample sound is filled with what fits, at the mixed level.
    EXPECT_EQ(data[999], dc_out);
    mebo_destroy_sound(shorter);

    // A tick longer than the channel buffers renders nothing.
    csound *fast = mebo_create_sound(whole, 16);
    // At 2,000,000 Hz a tick is 2,000,000 × 2.5 / 125 = 40000 samples. The mixer writes nothing,
    // so every 7 must survive.
    csound_set_frequency(fast, 2000000);
    data = (int16_t *)mebo_sound_lock(fast);
    for (int i = 0; i < whole; i++) data[i] = 7;
    mebo_mix_xm(m, fast);
    for (int i = 0; i < whole; i++) ASSERT_EQ(data[i], 7);
    mebo_destroy_sound(fast);

    // A song of length 0 ends at once, even when looping.
    m->song_length = 0;
    auto state = std::make_unique<xm_playstate>();
    mebo_mix_xm_init(m, state.get(), 22050);
    state->loop = 1;
    state->active = 1;
    int16_t out[10] = {};
    // Even with looping on, a song of length 0 deactivates the state on the first chunk.
    mebo_mix_xm_chunk(state.get(), out, 10);
    EXPECT_FALSE(state->active);
    mebo_destroy_xm(m);
}

}  // namespace
