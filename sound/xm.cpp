// Stand-in for the XM replayer: loads nothing and renders silence.
#include "sound/xm.h"

#include <cstring>

#include "framework/mebo.h"
#include "framework/mem.h"

xm_module *mebo_load_xm(const char *path) {
    (void)path;
    mebo_debug("could not open\n");
    return nullptr;
}

xm_module *mebo_load_xm_from_file(cfile *f) {
    (void)f;
    return nullptr;
}

void mebo_destroy_xm(xm_module *module) { mebo_free(module); }

void mebo_mix_xm_init(xm_playstate *ps, xm_module *module, int rate) {
    (void)rate;
    ps->module = module;
    ps->position = 0;
    ps->loop = 0;
}

void mebo_mix_xm_chunk(xm_playstate *ps, int16_t *out, int count) {
    (void)ps;
    std::memset(out, 0, sizeof(int16_t) * (size_t)(count > 0 ? count : 0));
}
