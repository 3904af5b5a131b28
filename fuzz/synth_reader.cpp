// Synthesiser chunks from untrusted bytes, read as the pod reader reads them
// and rendered when short enough.
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/podfile.h"
#include "sound/audio.h"
#include "sound/synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1 << 16)) return 0;
    static bool hooked = (sound_install_hooks(), true);
    (void)hooked;
    // A pod holding one CSYN chunk whose payload is the input.
    std::string file("CPOD\x44\0\0\0\x01\0\0\0", 12);
    file += std::string("fuzz").append(28, '\0');
    file += std::string("\x01\0\0\0", 4) + std::string(28, '\0');
    file += std::string("CSYN\0\0\0\0", 8);
    file.append((const char *)data, size);
    cfile *f = mebo_fopen_memory(&file[0], (int)file.size());
    cpod *pod = mebo_load_pod_file("fuzz", f);
    mebo_fclose(f);
    if (!pod) return 0;
    for (int i = 0; i < pod->count; i++) {
        if (pod->types[i] != CPOD_SYNTH) continue;
        csynth *synth = (csynth *)pod->items[i];
        if (synth->length <= 1024) mebo_synth_generate(synth, nullptr, 0);
    }
    mebo_destroy_pod(pod);
    return 0;
}
