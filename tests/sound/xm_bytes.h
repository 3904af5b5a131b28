#pragma once
// A small writer of XM module bytes for tests: every module the tests read
// is made here.
#include <cstdint>
#include <string>
#include <vector>

#include "framework/disk.h"
#include "sound/xm.h"

struct xm_bytes {
    std::string s;
    xm_bytes &u8(int v) {
        s += (char)(v & 255);
        return *this;
    }
    xm_bytes &u16(int v) { return u8(v).u8(v >> 8); }
    xm_bytes &u32(uint32_t v) { return u16((int)(v & 0xFFFF)).u16((int)(v >> 16)); }
    xm_bytes &raw(const std::string &more) {
        s += more;
        return *this;
    }
    xm_bytes &zeros(size_t n) {
        s.append(n, '\0');
        return *this;
    }
    xm_bytes &text(const std::string &t, size_t n) {
        std::string padded = t;
        padded.resize(n, '\0');
        return raw(padded);
    }

    struct header_fields {
        int song_length = 1;
        int channels = 1;
        int patterns = 1;
        int instruments = 0;
        int tempo = 6;
        int bpm = 125;
        std::vector<int> order;  // the rest of the 256 entries are 0
    };
    xm_bytes &header(const header_fields &h) {
        raw("Extended Module: ").text("test", 20).u8(0x1A).text("writer", 20).u16(0x0104).u32(276);
        u16(h.song_length).u16(0).u16(h.channels).u16(h.patterns).u16(h.instruments).u16(1).u16(h.tempo).u16(h.bpm);
        for (int i = 0; i < 256; i++) u8(i < (int)h.order.size() ? h.order[i] : 0);
        return *this;
    }
    // A pattern of packed cell bytes; the packed size is what follows.
    xm_bytes &pattern(int rows, const std::string &packed, uint32_t header_length = 9) {
        return u32(header_length).u8(0).u16(rows).u16((int)packed.size()).raw(packed);
    }
    // Rows of unpacked 5-byte cells, channels × rows of them.
    static std::string cells(const std::vector<std::vector<int>> &list) {
        std::string out;
        for (const auto &c : list)
            for (int k = 0; k < 5; k++) out += (char)(k < (int)c.size() ? c[k] : 0);
        return out;
    }
    xm_bytes &instrument(int samples, const std::string &name = "ins") {
        return u32(263).text(name, 22).u8(0).u16(samples);
    }

    struct sample_fields {
        std::string data;  // the stored bytes (deltas)
        uint32_t loop_start = 0, loop_length = 0;
        int volume = 64, finetune = 0, type = 0x10, relative_note = 0;
        std::vector<std::pair<int, int>> envelope;  // volume points
        int envelope_type = 0;
        int panning_points = 0;
        std::vector<int> panning_x;
        uint32_t length = 0xFFFFFFFF;  // declared byte length; default: data size
    };
    xm_bytes &sample(const sample_fields &f) {
        u32(40).zeros(96);
        for (int i = 0; i < 12; i++) {
            bool used = i < (int)f.envelope.size();
            u16(used ? f.envelope[i].first : 0).u16(used ? f.envelope[i].second : 0);
        }
        for (int i = 0; i < 12; i++) u16(i < (int)f.panning_x.size() ? f.panning_x[i] : 0).u16(0);
        uint8_t flags[14] = {};
        flags[0] = (uint8_t)f.envelope.size();
        flags[1] = (uint8_t)f.panning_points;
        flags[8] = (uint8_t)f.envelope_type;
        raw(std::string((const char *)flags, 14)).u16(0).zeros(22);
        u32(f.length == 0xFFFFFFFF ? (uint32_t)f.data.size() : f.length).u32(f.loop_start).u32(f.loop_length);
        u8(f.volume).u8(f.finetune).u8(f.type).u8(0x80).u8(f.relative_note).u8(0).text("smp", 22);
        return raw(f.data);
    }
    // 16-bit sample data of these values, as deltas.
    static std::string wide_data(const std::vector<int> &values) {
        std::string out;
        int16_t last = 0;
        for (int v : values) {
            uint16_t d = (uint16_t)(v - last);
            last = (int16_t)v;
            out += (char)(d & 255);
            out += (char)(d >> 8);
        }
        return out;
    }
};

// Loads a module from bytes held in a memory stream.
inline xm_module *load_xm_bytes(const std::string &data) {
    std::string copy = data;
    cfile *f = mebo_fopen_memory(copy.empty() ? nullptr : &copy[0], (int)copy.size());
    xm_module *m = mebo_load_xm_from_file(f);
    mebo_fclose(f);
    return m;
}

// The bytes the saver writes for a module.
inline std::string save_xm_bytes(xm_module *m) {
    cbuffer *out = mebo_create_buffer(0);
    mebo_save_xm_to_file(m, out);
    std::string bytes((const char *)out->data, (size_t)out->size);
    mebo_destroy_buffer(out);
    return bytes;
}
