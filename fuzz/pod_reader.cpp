// Pod files from untrusted bytes: one pod, then the same bytes as a pod set.
// Whatever is read must be writable again and read back.
#include <cstdint>
#include <cstring>
#include <vector>

#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/podfile.h"
#include "sound/audio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 20)) return 0;
    sound_install_hooks();  // sound chunks become items too
    std::vector<uint8_t> copy(data, data + size);
    cfile *f = mebo_fopen_memory(copy.empty() ? nullptr : copy.data(), (int)size);
    cpod *pod = mebo_load_pod_file("fuzz", f);
    mebo_fclose(f);
    if (pod) {
        cbuffer *out = mebo_create_buffer(0);
        mebo_save_pod_file("fuzz", pod, out);
        out->position = 0;
        mebo_destroy_pod(mebo_load_pod_file("fuzz", out));
        mebo_destroy_buffer(out);
        mebo_destroy_pod(pod);
    }
    cpod_set set;
    cpod_set_init(set);
    mebo_load_pod_set_from_memory(copy.empty() ? nullptr : copy.data(), (int)size, set);
    cpod_set_clear(set);
    return 0;
}
