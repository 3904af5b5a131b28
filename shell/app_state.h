#pragma once
// The shell's state record `app`. The shell grows it; so far it holds the
// message bar's line. The PNG load outcome, the future-version setting, the
// resource and font pods and the cstore file list are the cart layer's
// record wcart.

struct app_state {
    // The message bar: its text and the time (ms) until which it shows.
    char message[256];
    int message_until;
};

extern app_state app;

// Shows the text in the message bar from now for ms + 400 milliseconds.
void show_message(const char *text, int ms);
