// Any bytes shown for a terminal come out as well-formed UTF-8 with nothing
// a terminal acts on (no C0 control but tab and line feed, no DEL, no C1
// control, nothing that reorders or breaks its lines), after whatever the
// output held already, and showing them a second time changes nothing.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/glyph_escape.h"

namespace {

// What a terminal acts on among the characters shown: controls, and the
// characters that reorder or separate its lines. Listed here on their own,
// not through the framework's predicate, so that the two check each other.
bool terminal_acts_on(char32_t point) {
    return (point < 0x20 && point != '\t' && point != '\n') || (point >= 0x7F && point <= 0x9F) ||
           (point >= 0x202A && point <= 0x202E) || (point >= 0x2066 && point <= 0x2069) || point == 0x2028 ||
           point == 0x2029 || point == 0xFEFF;
}

// Decodes one well-formed UTF-8 sequence at text[i]: its length, or 0 for a
// stray or cut byte, an overlong form, a surrogate or a point past U+10FFFF.
size_t decode(const std::string &text, size_t i, char32_t *point) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : (lead & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return 0;
    char32_t p = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; k++) {
        unsigned char next = static_cast<unsigned char>(text[i + k]);
        if ((next & 0xC0) != 0x80) return 0;
        p = p << 6 | (next & 0x3F);
    }
    const char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (p < least[length] || (p >= 0xD800 && p <= 0xDFFF) || p > 0x10FFFF) return 0;
    *point = p;
    return length;
}

bool safe_for_a_terminal(const std::string &text) {
    for (size_t i = 0; i < text.size();) {
        char32_t point;
        size_t length = decode(text, i, &point);
        if (length == 0 || terminal_acts_on(point)) return false;
        i += length;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const char *text = reinterpret_cast<const char *>(data);
    const std::string before = "kept\n";
    std::string shown = before;
    glyph_escape_terminal(text, size, &shown);
    if (shown.compare(0, before.size(), before) != 0) abort();
    shown.erase(0, before.size());
    if (!safe_for_a_terminal(shown)) abort();
    std::string again;
    glyph_escape_terminal(shown.data(), shown.size(), &again);
    if (again != shown) abort();
    return 0;
}
