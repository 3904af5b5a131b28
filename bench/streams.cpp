// Measures the tracked allocator and streams: small allocations,
// byte-by-byte buffer growth, typed writes, line reading, and a pod read
// field by field from a disk file against the same bytes in memory.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

#include "bench_program.h"
#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/model.h"
#include "framework/podfile.h"

template <class F> static double measure(const char *what, int count, F body) {
    auto start = std::chrono::steady_clock::now();
    body();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("%-40s %10d ops %9.2f ms %8.1f ns/op\n", what, count, ms, ms * 1e6 / count);
    return ms;
}

// A pod of one model of about 540 KB: many small fields, each read on its own.
static cpod *model_pod() {
    cmodel *m = mebo_create_model();
    const int vertices = 6000, triangles = 11000;
    for (int v = 0; v < vertices; v++) cmodel_new_vertex(m, (float)v, (float)(v % 77), (float)(v % 13));
    for (int t = 0; t < triangles; t++)
        cmodel_new_triangle(m, t % vertices, (t * 7 + 1) % vertices, (t * 13 + 2) % vertices);
    cpod *pod = mebo_create_pod(0);
    cpod_add_item(pod, CPOD_MODEL, m);
    return pod;
}

// Reads the model pod from a disk file and from memory; the disk should
// cost about what memory does.
static void pod_reads() {
    std::string folder = bench_scratch_folder("bench_streams");
    if (folder.empty()) return;
    std::string path = folder + "/model.pod";
    cpod *pod = model_pod();
    mebo_save_pod(path.c_str(), pod);
    mebo_destroy_pod(pod);
    cbuffer *bytes = mebo_load_file(path.c_str());
    const int rounds = 20;
    char what[64];
    if (bytes) {
        std::snprintf(what, sizeof what, "pod read from memory (%d KB)", bytes->size / 1024);
        double memory = measure(what, rounds, [&] {
            for (int r = 0; r < rounds; r++) {
                bytes->position = 0;
                mebo_destroy_pod(mebo_load_pod_file("", bytes));
            }
        });
        std::snprintf(what, sizeof what, "pod read from a disk file (%d KB)", bytes->size / 1024);
        double disk = measure(what, rounds, [&] {
            for (int r = 0; r < rounds; r++) mebo_destroy_pod(mebo_load_pod(path.c_str()));
        });
        std::printf("%-40s %10.2f x memory (target < 2)\n", "pod read from a disk file", disk / memory);
        mebo_destroy_buffer(bytes);
    }
    unlink(path.c_str());
    rmdir(folder.c_str());
}

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_streams\n"
                    "  The tracked allocator and streams, and a pod read from a disk file against memory.");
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
    pod_reads();
    return 0;
}
