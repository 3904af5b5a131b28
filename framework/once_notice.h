#pragma once
// Notices said once: a refusal met every frame is told the first time and
// then kept quiet, or, for a notice whose text names what failed, told again
// only when the text changes. One record per topic, in the state of whoever
// tells it, reset (once_notice_reset, or a fresh record) where the run or
// the topic starts over.
#include <cstdint>

struct once_notice {
    bool told = false;
    uint64_t text_hash = 0;  // of the text told last (once_notice_changed)
};

// True the first time after a reset, false after that.
bool once_notice_first(once_notice *notice);
// True when text differs from the text told last (or nothing was told
// since the reset); the text is then the last told.
bool once_notice_changed(once_notice *notice, const char *text);
void once_notice_reset(once_notice *notice);
// The line into the log, formatted, the first time (once_notice_first).
void once_notice_log(once_notice *notice, const char *format, ...) __attribute__((format(printf, 2, 3)));
