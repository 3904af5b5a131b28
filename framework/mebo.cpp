#include "framework/mebo.h"

#include <cstdarg>
#include <cstring>

mebo_state_record mebo_state;
int mebo_quit = 0;
int skip_frame = 0;
int mebo_inited = 0;
int mebo_console = 0;
int mebo_argc = 0;
char **mebo_argv = nullptr;
char mebo_argv0[512];
int mebo_processing_gui = 0;
int mebo_last_mouse_x = 0, mebo_last_mouse_y = 0;
int mebo_start_time = 0;
int mebo_debug_indentation = 0;
char mebo_debug_string[4096];
char app_title_pending[256] = "mebo";

// ---- the log ---------------------------------------------------------------

static void log_write(const char *text, size_t length) {
    if (mebo_state.log_file) std::fwrite(text, 1, length, mebo_state.log_file);
    if (mebo_state.log_file2) std::fwrite(text, 1, length, mebo_state.log_file2);
}

void mebo_debug(const char *text) {
    if (!text) return;
    size_t length = std::strlen(text);
    if (length > (size_t)MEBO_DEBUG_MAX_LINE) {
        static const char notice[] = "[debug string too long!]\n";
        log_write(notice, sizeof notice - 1);
        return;
    }
    if (text[0] == '<') {
        if (mebo_debug_indentation > 0) mebo_debug_indentation--;
        text++;
        length--;
    }
    for (int i = 0; i < mebo_debug_indentation; i++) log_write("  ", 2);
    if (text[0] == '>') {
        mebo_debug_indentation++;
        text++;
        length--;
    }
    log_write(text, length);
    if (mebo_state.log_file) std::fflush(mebo_state.log_file);
    if (mebo_state.log_file2) std::fflush(mebo_state.log_file2);
}

void mebo_debugf(const char *format, ...) {
    // A local buffer, so that mebo_debug_string may itself be an argument.
    char line[sizeof mebo_debug_string];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    mebo_debug(line);
}

char *mebo_strcpy(char *dst, const char *src) {
    if (dst != src) std::strcpy(dst, src);
    return dst;
}

int mebo_main(int argc, char **argv) {
    (void)argc;
    (void)argv;
    return 0;
}
