// Feeds arbitrary bytes to the text readers of the framework: config.txt
// (through the virtual disk), the line reader, and the path operations.
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/config.h"
#include "framework/disk.h"
#include "framework/vdisk.h"

static void ignore_line(const char *) {}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > 1 << 20) return 0;
    vdisk_clear();
    mebo_config_default();
    std::strcpy(cconfig.home, "/nonexistent-vemox-fuzz-home");
    cfile *f = mebo_fopen_vdisk("config.txt", "w");
    mebo_fwrite(data, 1, (int)size, f);
    mebo_set_load_config_func(ignore_line);
    mebo_config_load();
    mebo_set_load_config_func(nullptr);

    // Every line as a path. The lines come from a stream of their own: a
    // line naming the virtual file would otherwise rewind it for ever.
    std::string copy((const char *)data, size);
    cfile *lines = mebo_fopen_memory(copy.data(), (int)copy.size());
    char line[2048];
    while (mebo_fgets_sensitive(line, sizeof line, lines)) {
        char folder[MEBO_PATH_MAX], name[MEBO_PATH_MAX], extension[MEBO_PATH_MAX], out[MEBO_PATH_MAX];
        mebo_split_filename_ex(line, folder, name, extension, 1);
        mebo_resolve_filename(line, out);
        mebo_fix_path_string(line, out);
        mebo_trim(line);
        cfile *v = mebo_fopen_vdisk(line, "r");
        (void)v;
    }
    mebo_fclose(lines);
    // The whole input as one path, too.
    std::string whole((const char *)data, size);
    char out[MEBO_PATH_MAX];
    mebo_resolve_filename(whole.c_str(), out);
    vdisk_clear();
    return 0;
}
