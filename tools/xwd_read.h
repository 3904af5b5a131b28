#pragma once
// Reading X window dumps (the output of xwd) into 0xRRGGBB pixels, for the
// tools that check what a real window shows.
#include <cstdint>
#include <cstdio>
#include <vector>

// A dump as 0xRRGGBB words.
struct shot {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const {
        return x >= 0 && y >= 0 && x < width && y < height ? pixels[(size_t)y * width + x] : 0xDEADBEEF;
    }
};

inline uint32_t big_endian(const unsigned char *p) {
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// The bits of a mask as a shift and a width.
inline void mask_shape(uint32_t mask, int *shift, int *bits) {
    *shift = *bits = 0;
    if (!mask) return;
    while (!(mask & 1)) {
        mask >>= 1;
        (*shift)++;
    }
    while (mask & 1) {
        mask >>= 1;
        (*bits)++;
    }
}

inline uint32_t channel(uint32_t pixel, uint32_t mask) {
    int shift, bits;
    mask_shape(mask, &shift, &bits);
    if (!bits) return 0;
    uint32_t v = (pixel & mask) >> shift;
    return bits >= 8 ? v >> (bits - 8) : v * 255 / ((1u << bits) - 1);
}

// Reads an X window dump of 24 or 32 bits per pixel in ZPixmap form.
inline bool read_xwd(const std::vector<unsigned char> &data, shot *out) {
    if (data.size() < 100) return false;
    const unsigned char *h = data.data();
    uint32_t header_size = big_endian(h), format = big_endian(h + 8);
    uint32_t width = big_endian(h + 16), height = big_endian(h + 20), byte_order = big_endian(h + 28);
    uint32_t bits_per_pixel = big_endian(h + 44), bytes_per_line = big_endian(h + 48);
    uint32_t red = big_endian(h + 56), green = big_endian(h + 60), blue = big_endian(h + 64);
    uint32_t colours = big_endian(h + 76);
    if (format != 2 || (bits_per_pixel != 32 && bits_per_pixel != 24) || width == 0 || height == 0 ||
        width > 16384 || height > 16384)
        return false;
    // Rows shorter than their pixels would run past the dump (and a zero
    // row length would divide by zero below).
    if (bytes_per_line < width * (bits_per_pixel / 8)) return false;
    size_t start = (size_t)header_size + (size_t)colours * 12;
    if (start > data.size() || (data.size() - start) / bytes_per_line < height) return false;
    out->width = (int)width;
    out->height = (int)height;
    out->pixels.resize((size_t)width * height);
    int bytes = (int)bits_per_pixel / 8;
    for (uint32_t y = 0; y < height; y++) {
        const unsigned char *row = data.data() + start + (size_t)y * bytes_per_line;
        for (uint32_t x = 0; x < width; x++) {
            const unsigned char *p = row + (size_t)x * bytes;
            uint32_t v = 0;
            for (int i = 0; i < bytes; i++) v |= (uint32_t)p[byte_order == 0 ? i : bytes - 1 - i] << (8 * i);
            out->pixels[(size_t)y * width + x] = channel(v, red) << 16 | channel(v, green) << 8 | channel(v, blue);
        }
    }
    return true;
}


// The whole output of a command (xwd) or file, as bytes.
inline bool read_stream(FILE *f, std::vector<unsigned char> *out) {
    if (!f) return false;
    unsigned char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) out->insert(out->end(), buffer, buffer + n);
    return true;
}
