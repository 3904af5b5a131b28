// Image files from untrusted bytes. The first byte picks the reader: 0 PNG
// from a memory stream, 1 TGA, 2 BMP, 3 BMP then TGA; the rest is the file.
// TGA and BMP are read by name from the virtual disk.
#include <cstdint>
#include <vector>

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/image.h"
#include "framework/vdisk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1 || size > (1 << 20)) return 0;
    int reader = data[0] & 3;
    std::vector<uint8_t> file(data + 1, data + size);
    cbitmap *b = nullptr;
    if (reader == 0) {
        cfile *f = mebo_fopen_memory(file.empty() ? nullptr : file.data(), (int)file.size());
        b = mebo_load_png_from_file(f);
        mebo_fclose(f);
    } else {
        const char *name = "fuzz-input.img";
        cfile *v = mebo_fopen_vdisk(name, "w");
        if (!v) return 0;
        mebo_fwrite(file.data(), 1, (int)file.size(), v);
        b = reader == 1 ? mebo_load_tga(name) : reader == 2 ? mebo_load_bmp(name) : mebo_load_image(name);
    }
    mebo_destroy_bitmap(b);
    return 0;
}
