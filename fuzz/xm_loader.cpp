// XM modules from untrusted bytes: whatever loads must save and load back
// to the same bytes, and play.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "framework/disk.h"
#include "framework/mem.h"
#include "sound/xm.h"

static std::string saved(xm_module *m) {
    cbuffer *out = mebo_create_buffer(0);
    mebo_save_xm_to_file(m, out);
    std::string bytes((const char *)out->data, (size_t)out->size);
    mebo_destroy_buffer(out);
    return bytes;
}

static xm_module *load(std::string &bytes) {
    cfile *f = mebo_fopen_memory(bytes.empty() ? nullptr : &bytes[0], (int)bytes.size());
    xm_module *m = mebo_load_xm_from_file(f);
    mebo_fclose(f);
    return m;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    std::string input((const char *)data, size);
    xm_module *m = load(input);
    if (!m) return 0;
    std::string first = saved(m);
    xm_module *back = load(first);
    if (!back || saved(back) != first) __builtin_trap();
    mebo_destroy_xm(back);

    // A few rows of the song, looping so that jumps and ends are reached.
    static std::unique_ptr<xm_playstate> state = std::make_unique<xm_playstate>();
    static int16_t out[4096];
    mebo_mix_xm_init(m, state.get(), 22050);
    state->loop = 1;
    state->active = 1;
    for (int block = 0; block < 8 && state->active; block++) mebo_mix_xm_chunk(state.get(), out, 4096);
    mebo_destroy_xm(m);
    return 0;
}
