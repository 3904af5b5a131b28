// Fuzz target for the older code format's reader. Input: two bytes of output
// capacity (little-endian), then a stream whose first four bytes are replaced
// by the older format's header.
#include "cart/compress.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2) return 0;
    int capacity = 1 + (data[0] | data[1] << 8);
    std::vector<uint8_t> stream(data + 2, data + size);
    if (stream.size() >= 4) std::memcpy(stream.data(), ":c:\0", 4);
    std::vector<char> out((size_t)capacity);
    int result = decompress_mini(stream.data(), (int)stream.size(), out.data(), capacity);
    if (result < -1 || result > capacity) std::abort();
    return 0;
}
