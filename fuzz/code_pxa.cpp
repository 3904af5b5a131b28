// Fuzz target for the `pxa` code reader, and a round trip through the writer.
// Input: two bytes of output capacity (little-endian), then a stream whose
// first four bytes are replaced by the `pxa` header.
#include "cart/compress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    int capacity = 1 + (data[0] | data[1] << 8);
    std::vector<uint8_t> stream(data + 2, data + size);
    if (stream.size() >= 4) std::memcpy(stream.data(), "\0pxa", 4);
    std::vector<char> out((size_t)capacity);
    int result = decompress_mini(stream.data(), (int)stream.size(), out.data(), capacity);
    if (result != 0 && result != -1) std::abort();

    // The same bytes as a text (no byte 0) must come back unchanged.
    std::vector<char> text(data + 2, data + size);
    for (char &c : text) if (c == 0) c = 1;
    if (text.empty() || text.size() > (size_t)PXA_MAX_TEXT) return 0;
    std::vector<uint8_t> packed(0x40000);
    int n = compress_mini(text.data(), packed.data(), (int)text.size());
    if (n <= 0) std::abort();
    packed.resize((size_t)n);
    if (is_compressed_format_header(packed.data(), n) != 2) {
        if (n != (int)text.size() || std::memcmp(packed.data(), text.data(), text.size()) != 0) std::abort();
        return 0;
    }
    // Filled first, so that the check sees the reader's NUL after the text.
    std::vector<char> back(text.size() + 1, 'Z');
    if (decompress_mini(packed.data(), n, back.data(), (int)back.size()) != 0) std::abort();
    if (std::memcmp(back.data(), text.data(), text.size()) != 0 || back[text.size()] != 0) std::abort();
    return 0;
}
