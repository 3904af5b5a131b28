#pragma once
// The shell's state record `app`. The shell grows it; so far it holds the
// message bar. The PNG load outcome, the future-version setting, the
// resource and font pods and the cstore file list are the cart layer's
// record wcart.
#include "shell/message_bar.h"

struct cbitmap;

struct app_state {
    message_bar_state message_bar;

    // Pictures and recordings.
    int screenshot_scale;  // default scale of PNG screenshots
    int gif_scale;         // default scale of GIF recordings
    int gif_len;           // seconds the recording ring holds; 0 records nothing
    int gif_reset_mode;    // 1: saving a GIF restarts the recording
    cbitmap *video_frame;  // each composed frame, for the recording
};

extern app_state app;
