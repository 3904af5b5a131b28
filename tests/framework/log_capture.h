#pragma once
// Captures what the framework writes to its log while the object lives.
#include <cstdio>
#include <string>

#include "framework/mebo.h"

// The capture starts with an empty log, as log.txt does: its size bound
// counts from there.
struct log_capture {
    FILE *saved;
    FILE *file;
    mebo_log_record saved_log = mebo_state.log;
    log_capture() : saved(mebo_state.log_file), file(tmpfile()) {
        mebo_state.log_file = file;
        mebo_state.log = {};
    }
    ~log_capture() {
        mebo_state.log_file = saved;
        mebo_state.log = saved_log;
        if (file) fclose(file);
    }
    std::string text() const {
        std::string out;
        if (!file) return out;
        fflush(file);
        long end = ftell(file);
        rewind(file);
        out.resize(end > 0 ? (size_t)end : 0);
        if (!out.empty() && fread(&out[0], 1, out.size(), file) != out.size()) out.clear();
        fseek(file, 0, SEEK_END);
        return out;
    }
    bool has(const std::string &line) const { return text().find(line) != std::string::npos; }
};
