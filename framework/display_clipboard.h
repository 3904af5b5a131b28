#pragma once
// The display server behind SDL's window, as the clipboard meets it. SDL
// hands the clipboard's text to an X server in one request, and again to
// each program that asks for it; a server takes requests of a bounded
// length, and the error it answers a longer one with ends the program when
// the X library handles it (and puts the connection out of step).
#include <cstddef>

// Readies the display for a clipboard text and returns the most bytes of
// text it takes at once: on X, the server's longest request less the
// request's own bytes, read through SDL's window from the X library SDL
// loaded (a server of the core protocol alone where it cannot be read); no
// bound (SIZE_MAX) for another display or none. On X it also puts the
// player's error handler first: an error of a property or selection request
// (the clipboard's: a program that asked and is gone, a server out of
// memory) is logged and the player goes on; any other goes to the handler
// that was there before. From the thread that runs SDL's video.
size_t mebo_display_clipboard_room();
