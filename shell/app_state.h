#pragma once
// The shell's state record `app`. The shell grows it; so far it holds the
// fields that the cart formats read and write, and the message bar's line.
struct cpod;

constexpr int APP_CSTORE_FILES_SIZE = 0x40000;

struct app_state {
    // Outcome of the last PNG cart read: 0 loaded, 1 not a readable PNG,
    // 2 no stream, 3 future version refused, 4 data corrupted, 5 not 160x205.
    int png_load_error;
    // Setting: PNG carts of a newer format version are loaded anyway.
    int accept_future;
    // The resource pod and the font pod read from data.pod items 1 and 2;
    // null until the shell (or a tool) has read them.
    cpod *resource_pod;
    cpod *font_pod;
    // The message bar: its text and the time (ms) until which it shows.
    char message[256];
    int message_until;
    // Every file cstore wrote during the run, each as '|' and its path; the
    // console clears it when a program starts.
    char cstore_files[APP_CSTORE_FILES_SIZE];
};

extern app_state app;

// Shows the text in the message bar from now for ms + 400 milliseconds.
void show_message(const char *text, int ms);
