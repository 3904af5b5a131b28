#pragma once
// The X display behind SDL's window: what the clipboard may hand it, the
// errors it answers requests with, and the window another program destroys.
// SDL hands the clipboard's text to an X server in one request, and again to
// each program that asks for it; a server takes requests of a bounded
// length. The X library ends the program on any error it is answered with
// (and a long request's error puts the connection out of step), while some
// errors only say that a request came too late: for a window another program
// destroyed (as some desktops close one), or that a program that asked for
// the clipboard took away as it quit.
#include <cstddef>

union SDL_Event;

// On X, puts the player's error handler first: an error of a property or
// selection request (the clipboard's: a program that asked and is gone, a
// server out of memory), and one that names a window or drawable that is
// no more, are logged (once each) and the player goes on; any other goes to
// the handler that was there before (SDL's, then the X library's, which
// ends the program). It also has SDL pass on the display's events, for
// mebo_display_window_destroyed. Nothing on another display or none. From
// the thread that runs SDL's video, once its video has started (SDL puts
// its own handler first then).
void mebo_display_catch_errors();
// Whether the event says that another program destroyed the player's
// window: the player ends as on the window's close (SDL itself says
// nothing of it).
bool mebo_display_window_destroyed(const SDL_Event &event);
// Readies the display for a clipboard text (its errors caught as above) and
// returns the most bytes of text it takes at once: on X, the server's
// longest request less the request's own bytes, read through SDL's window
// from the X library SDL loaded (a server of the core protocol alone where
// it cannot be read); no bound (SIZE_MAX) for another display or none. From
// the thread that runs SDL's video.
size_t mebo_display_clipboard_room();
