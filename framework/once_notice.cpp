// Notices said once per topic, or once per text.
#include "framework/once_notice.h"

#include <cstdarg>
#include <cstdio>

#include "framework/mebo.h"

namespace {

// Only this hash is kept, so two texts with equal hashes count as the same text.
uint64_t text_hash(const char *text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (const unsigned char *c = reinterpret_cast<const unsigned char *>(text); *c; c++) h = (h ^ *c) * 0x100000001b3ull;
    return h;
}

}  // namespace

bool once_notice_first(once_notice *notice) {
    if (notice->told) return false;
    notice->told = true;
    return true;
}

bool once_notice_changed(once_notice *notice, const char *text) {
    uint64_t h = text_hash(text);
    // A text matching the last told one stays quiet only after something was told since the reset.
    if (notice->told && notice->text_hash == h) return false;
    notice->told = true;
    notice->text_hash = h;
    return true;
}

void once_notice_reset(once_notice *notice) { *notice = {}; }

void once_notice_log(once_notice *notice, const char *format, ...) {
    // A notice already told returns before the arguments are read or anything is logged.
    if (!once_notice_first(notice)) return;
    va_list args;
    va_start(args, format);
    mebo_debugv(format, args);
    va_end(args);
}
