// Un-escaping any bytes gives console text no longer than the input that
// escapes and un-escapes back to itself; nothing reads or writes outside the
// exact-size buffers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/glyph_escape.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<char> input(data, data + size);
    input.push_back(0);
    size_t length = strlen(input.data());
    std::vector<char> glyphs(length + 1);
    convert_escaped_to_glyphs(input.data(), glyphs.data());
    size_t glyph_length = strlen(glyphs.data());
    if (glyph_length > length || memchr(glyphs.data(), '\r', glyph_length))
        abort();
    for (int keep = 0; keep <= 1; keep++) {
        std::vector<char> escaped(glyph_length * GLYPH_ESCAPED_MAX + 1);
        convert_glyphs_to_escaped_ex(glyphs.data(), escaped.data(), keep);
        std::vector<char> back(strlen(escaped.data()) + 1);
        convert_escaped_to_glyphs(escaped.data(), back.data());
        if (strcmp(back.data(), glyphs.data()) != 0)
            abort();
    }
    return 0;
}
