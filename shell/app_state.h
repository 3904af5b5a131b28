#pragma once
// The shell's state record `app`. The shell grows it; so far it holds the
// message bar. The PNG load outcome, the future-version setting, the
// resource and font pods and the cstore file list are the cart layer's
// record wcart.
#include "shell/message_bar.h"

struct app_state {
    message_bar_state message_bar;
};

extern app_state app;
