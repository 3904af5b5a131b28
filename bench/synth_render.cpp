// Measures the node synthesiser: one second of sound (88,200 internal
// samples) from one generator per waveform at 4 voices and every filter.
// The goal is 20 times real time: 50 ms for the second.
#include <chrono>
#include <ctime>
#include <cstdio>

#include "bench_program.h"
#include "framework/mem.h"
#include "sound/audio.h"
#include "sound/synth.h"

// Fills one of a node's slots with a base value and, when given, a source node index and a mode.
static void set_slot(csynth_node &n, int i, int base, int source = 0, int mode = 0) {
    n.slot[i] = {base, 0, source, mode};
}

// Builds a fixed graph: nodes 0 to 7 are generators, one per subtype, and node 8 mixes four of
// them. Nodes 9 to 11 filter in a chain, each taking the node before it as its slot 0 source.
static csynth *make_synth() {
    csynth *s = mebo_create_synth(22050);
    // A fixed seed, so every round and every run starts from the same setup.
    s->seed = 7;
    for (int w = 0; w < 8; w++) {
        csynth_node &g = s->nodes[w];
        g.kind = CSYNTH_GENERATOR;
        g.subtype = w;
        g.wrap = 1;
        set_slot(g, 0, 0x30000 + w * 0x7000);
        set_slot(g, 1, 0x6000);
        set_slot(g, 2, w == 4 ? 0x2000 : 0x6000);
        set_slot(g, 3, 4);
        set_slot(g, 4, 0x18000);
        set_slot(g, 5, 0x800);
        set_slot(g, 6, 0xA000);
        set_slot(g, 7, 40);
        g.table_length = 16;
        // The 64 table entries run from -100 to 99: entry 5 is (145 % 200) - 100 = 45.
        for (int t = 0; t < 64; t++) g.table[t] = (signed char)((t * 29) % 200 - 100);
    }
    set_slot(s->nodes[7], 2, 0, 3, CSYNTH_MODE_ADDED);  // sample playback of the sine
    // The filters in a chain over the generators' mix.
    csynth_node &mix = s->nodes[8];
    mix.kind = CSYNTH_FILTER;
    mix.subtype = CSYNTH_MIX;
    // Sources i * 2 + (i & 1) for i = 0 to 3 give nodes 0, 3, 4 and 7.
    for (int i = 0; i < 4; i++) set_slot(mix, i, 0, i * 2 + (i & 1), CSYNTH_MODE_ADDED);
    set_slot(mix, 4, 0x8000);
    const int chain[] = {CSYNTH_LOW_HIGH_PASS, CSYNTH_DELAY, CSYNTH_REDUCE};
    for (int f = 0; f < 3; f++) {
        csynth_node &n = s->nodes[9 + f];
        n.kind = CSYNTH_FILTER;
        n.subtype = chain[f];
        set_slot(n, 0, 0, 8 + f, CSYNTH_MODE_ADDED);
    }
    // Node 9 also takes node 5 as the source of its slot 1.
    set_slot(s->nodes[9], 1, 0x6000, 5, CSYNTH_MODE_ADDED);
    set_slot(s->nodes[9], 2, 0x2000);
    set_slot(s->nodes[10], 1, 2 * 2205);
    set_slot(s->nodes[10], 2, 0x9000);
    set_slot(s->nodes[10], 3, 6);
    set_slot(s->nodes[10], 4, 0xF000);
    set_slot(s->nodes[11], 1, 0x8000);
    set_slot(s->nodes[11], 2, -0x8000);
    set_slot(s->nodes[11], 3, 40);
    return s;
}

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_synth_render\n"
                    "  One second of sound from the node synthesiser (target 50 ms).");
    sound_install_hooks();
    csynth *s = make_synth();
    const int rounds = 10;
    // Thread CPU time: the goal is for one core, whatever else runs.
    auto cpu_ms = [] {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    double best = 1e9, best_cpu = 1e9;
    for (int r = 0; r < rounds; r++) {
        auto start = std::chrono::steady_clock::now();
        double cpu_start = cpu_ms();
        // A nonzero return means the graph was not accepted, and the benchmark then stops with
        // status 1.
        if (mebo_synth_generate(s, nullptr, 0) != 0) {
            std::printf("graph refused\n");
            return 1;
        }
        double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (ms < best) best = ms;
        // Keeps the lowest thread CPU time over the rounds; the lowest wall time is kept
        // separately in best.
        if (cpu_ms() - cpu_start < best_cpu) best_cpu = cpu_ms() - cpu_start;
    }
    long long checksum = 0;
    const int16_t *out = (const int16_t *)mebo_sound_lock(s->sound);
    // Sums every 13th output sample into a checksum printed with the timing, so a change in the
    // rendered sound shows up as a changed number.
    for (int i = 0; i < s->sound->length; i += 13) checksum += out[i];
    std::printf("mebo_synth_generate, 1 s (88200 internal samples, 8 waveforms x 4 voices, 4 filters):"
                " best of %d: %.1f ms CPU (%.1f ms wall): %.0fx real time (goal 50 ms, 20x)  [checksum %lld]\n",
                rounds, best_cpu, best, 1000.0 / best_cpu, checksum);
    mebo_destroy_synth(s);
    return 0;
}
