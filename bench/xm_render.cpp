// Measures the XM replayer: an 8-channel module using every effect it
// plays, volume envelopes and looped samples, rendered in mixer-sized
// blocks. The goal is at least 500 times real time on one core.
#include <chrono>
#include <ctime>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>

#include "bench_program.h"
#include "framework/mem.h"
#include "sound/xm.h"

static const int rate = 22050;

// Builds one looped 16-bit instrument of 256 samples in the given shape, at an amplitude of 12000:
// 0 is a sine, 1 a saw, 2 a square, and 3 a square shaped by a second sine.
static void make_instrument(xm_instrument &ins, int shape) {
    const int length = 256;
    // One extra sample is stored; since i % length wraps, sample 256 repeats sample 0.
    ins.data = (int16_t *)mebo_calloc((length + 1) * (int)sizeof(int16_t));
    for (int i = 0; i <= length; i++) {
        double phase = (i % length) / (double)length;
        double v = shape == 0 ? std::sin(phase * 6.2831853) : shape == 1 ? 2 * phase - 1 : phase < 0.5 ? 1 : -1;
        ins.data[i] = (int16_t)(v * 12000 * (shape == 3 ? std::sin(i * 0.37) : 1));
    }
    ins.sample_count = 1;
    ins.length = length;
    ins.loop_start = 32;
    // The loop runs from sample 32 to the end: 32 + 224 = 256.
    ins.loop_length = length - 32;
    // Shapes 0 to 3 give volumes 48, 52, 56 and 60, and finetunes -12, -3, 6 and 15.
    ins.volume = 48 + shape * 4;
    ins.finetune = shape * 9 - 12;
    ins.type = 0x11;
    ins.relative_note = shape - 1;
    ins.bits = 16;
    const int xs[] = {0, 6, 20, 60}, ys[] = {64, 40, 52, 8};
    for (int p = 0; p < 4; p++) {
        ins.volume_x[p] = xs[p];
        ins.volume_y[p] = ys[p];
    }
    ins.volume_points = ins.envelope_flags[0] = 4;
    ins.envelope_flags[8] = 1;
}

static xm_module *make_module() {
    xm_module *m = mebo_create_xm();
    m->channels = 8;
    m->tempo = 6;
    m->bpm = 125;
    m->pattern_count = 2;
    m->song_length = 4;
    const int order[] = {0, 1, 0, 1};
    memcpy(m->order, order, sizeof order);
    m->patterns = (xm_pattern *)mebo_calloc(2 * (int)sizeof(xm_pattern));
    m->instrument_count = 4;
    // Five instruments are allocated but only four are counted. Index 0 stays zeroed; instruments
    // 1 to 4 get shapes 0 to 3.
    m->instruments = (xm_instrument *)mebo_calloc(5 * (int)sizeof(xm_instrument));
    for (int i = 1; i <= 4; i++) make_instrument(m->instruments[i], i - 1);
    // Effects 0 (arpeggio), 1, 2, 3 (tone portamento), 4 (vibrato), A.
    const int effects[][2] = {{0, 0x37}, {1, 0x04}, {2, 0x03}, {3, 0x10}, {4, 0x46}, {10, 0x02}};
    for (int p = 0; p < 2; p++) {
        xm_pattern &pat = m->patterns[p];
        pat.rows = 64;
        for (int c = 0; c < 8; c++)
            for (int r = 0; r < 64; r++) {
                uint8_t *cell = &pat.cells[c][r * XM_CELL_BYTES];
                // Effects cycle along rows and channels, and shift by one in the second pattern.
                const int *e = effects[(c + r + p) % 6];
                // A note falls on every fourth cell along the diagonals where (r + c) % 4 == 0,
                // with a pitch from 25 to 72 and instrument 1 + c % 4.
                if ((r + c) % 4 == 0) {
                    cell[0] = (uint8_t)(25 + (c * 7 + r * 3 + p * 5) % 48);
                    cell[1] = (uint8_t)(1 + c % 4);
                }
                // Rows 8, 24, 40 and 56 also set the cell's third byte.
                if (r % 16 == 8) cell[2] = 0x10 + 40;
                cell[3] = (uint8_t)e[0];
                cell[4] = (uint8_t)e[1];
            }
        if (p == 1) {  // a jump back to the start from the last row
            pat.cells[7][63 * XM_CELL_BYTES + 3] = 11;
            pat.cells[7][63 * XM_CELL_BYTES + 4] = 0;
        }
    }
    return m;
}

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_xm_render\n"
                    "  The XM replayer on an 8-channel module (target 500 times real time).");
    xm_module *m = make_module();
    auto state = std::make_unique<xm_playstate>();
    mebo_mix_xm_init(m, state.get(), rate);
    state->loop = 1;
    state->active = 1;
    // 120 s at 22050 Hz is 2,646,000 samples, rendered in 2,584 blocks of 1024. done ends at
    // 2,646,016, which is the count printed.
    const int seconds = 120, block = 1024;
    static int16_t out[block];
    long long total = (long long)seconds * rate, done = 0, checksum = 0;
    auto cpu_ms = [] {
        timespec t;
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
    };
    auto start = std::chrono::steady_clock::now();
    double cpu_start = cpu_ms();
    while (done < total) {
        mebo_mix_xm_chunk(state.get(), out, block);
        // Every 97th sample of each block feeds the checksum, so a change in the rendered output
        // changes the printed number.
        for (int i = 0; i < block; i += 97) checksum += out[i];
        done += block;
    }
    // Measured as this thread's CPU time: 120,000 ms of music rendered in 240 ms would give the
    // 500x goal.
    double cpu = cpu_ms() - cpu_start;
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("mebo_mix_xm_chunk, 8 channels: %lld samples (%d s of music) in %.1f ms CPU (%.1f ms wall):"
                " %.0fx real time (goal 500x)  [checksum %lld]\n",
                done, seconds, cpu, ms, seconds * 1000.0 / cpu, checksum);
    mebo_destroy_xm(m);
    return 0;
}
