// Measures the tracked allocator and memory streams: small allocations,
// byte-by-byte buffer growth, typed writes and line reading.
#include <chrono>
#include <cstdio>

#include "framework/disk.h"
#include "framework/mem.h"

template <class F> static void measure(const char *what, int count, F body) {
    auto start = std::chrono::steady_clock::now();
    body();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-40s %10d ops %9.2f ms %8.1f ns/op\n", what, count, ms, ms * 1e6 / count);
}

int main() {
    const int n = 1000000;
    measure("mebo_malloc(64) + mebo_free", n, [&] {
        for (int i = 0; i < n; i++) mebo_free(mebo_malloc(64));
    });
    // Buffers of cart-like sizes (64 KiB), made and dropped many times.
    const int rounds = 160, bytes = 65536;
    measure("cbuffer_add_uint8 (growing 64 KiB buffers)", rounds * bytes, [&] {
        for (int r = 0; r < rounds; r++) {
            cbuffer *b = mebo_create_buffer(0);
            for (int i = 0; i < bytes; i++) cbuffer_add_uint8(b, i);
            mebo_destroy_buffer(b);
        }
    });
    measure("mebo_fwrite_int32 (growing 256 KiB buffers)", rounds * bytes, [&] {
        for (int r = 0; r < rounds; r++) {
            cbuffer *b = mebo_create_buffer(0);
            for (int i = 0; i < bytes; i++) mebo_fwrite_int32(i, b);
            mebo_destroy_buffer(b);
        }
    });
    cbuffer *text = mebo_create_buffer(0);
    for (int i = 0; i < n; i++) mebo_fwrite("a line of text\r\n", 1, 16, text);
    measure("mebo_fgets_sensitive (16-byte lines)", n, [&] {
        char line[256];
        text->position = 0;
        while (mebo_fgets_sensitive(line, sizeof line, text)) {
        }
    });
    mebo_destroy_buffer(text);
    return 0;
}
