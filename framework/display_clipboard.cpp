// The X display's bound on a clipboard text, and the error handler that
// keeps a clipboard request's failure from ending the player.
#include "framework/display_clipboard.h"

#include <SDL_syswm.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "framework/sdl_library.h"

#if defined(SDL_VIDEO_DRIVER_X11)
#include <X11/Xproto.h>
#include <dlfcn.h>

#include "framework/mebo.h"
#include "framework/once_notice.h"
#include "framework/video.h"

namespace {

// The X library SDL loaded: asked for, never loaded here.
constexpr const char *X_LIBRARY_NAME = "libX11.so.6";
// A property request holds 24 bytes besides its text, and 4 more for a
// length past the core protocol's.
constexpr size_t PROPERTY_REQUEST_BYTES = 28;
// The core protocol's longest request: every X server takes it.
constexpr size_t CORE_REQUEST_BYTES = 65535 * 4;

struct x_functions {
    long (*extended_max_request_size)(Display *);
    long (*max_request_size)(Display *);
    XErrorHandler (*set_error_handler)(XErrorHandler);
};

struct display_clipboard_state {
    bool looked = false;  // for the X library
    bool found = false;
    x_functions x = {};
    Display *display = nullptr;  // whose room was read
    size_t room = 0;
    XErrorHandler before = nullptr;
    once_notice error_told;
};
display_clipboard_state state;

const x_functions *x_library() {
    if (!state.looked) {
        state.looked = true;
        void *library = dlopen(X_LIBRARY_NAME, RTLD_LAZY | RTLD_NOLOAD);
        if (library) {
            state.x.extended_max_request_size = (long (*)(Display *))dlsym(library, "XExtendedMaxRequestSize");
            state.x.max_request_size = (long (*)(Display *))dlsym(library, "XMaxRequestSize");
            state.x.set_error_handler = (XErrorHandler(*)(XErrorHandler))dlsym(library, "XSetErrorHandler");
            state.found = state.x.extended_max_request_size && state.x.max_request_size && state.x.set_error_handler;
        }
    }
    return state.found ? &state.x : nullptr;
}

// The requests SDL's clipboard makes: properties, selections and the event
// that answers a program asking.
bool clipboard_request(int code) {
    switch (code) {
        case X_ChangeProperty:
        case X_DeleteProperty:
        case X_GetProperty:
        case X_SetSelectionOwner:
        case X_GetSelectionOwner:
        case X_ConvertSelection:
        case X_SendEvent: return true;
        default: return false;
    }
}

int on_x_error(Display *display, XErrorEvent *error) {
    if (clipboard_request(error->request_code)) {
        char line[96];
        std::snprintf(line, sizeof line, "clipboard: the display refused a request (error %d, request %d)",
                      error->error_code, error->request_code);
        if (once_notice_changed(&state.error_told, line)) mebo_debugf("%s\n", line);
        return 0;
    }
    // The handler before (SDL's, then the X library's) ends the program.
    return state.before && state.before != on_x_error ? state.before(display, error) : 0;
}

}  // namespace

size_t mebo_display_clipboard_room() {
    if (!mebo_sdl_was_init(SDL_INIT_VIDEO)) return SIZE_MAX;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (sdl_window && mebo_sdl().SDL_GetWindowWMInfo(sdl_window, &info) && info.subsystem == SDL_SYSWM_X11) {
        const x_functions *x = x_library();
        if (!x) return CORE_REQUEST_BYTES - PROPERTY_REQUEST_BYTES;
        // Put back on top each time: SDL sets its own when its video starts.
        XErrorHandler was = x->set_error_handler(on_x_error);
        if (was != on_x_error) state.before = was;
        if (state.display != info.info.x11.display) {
            state.display = info.info.x11.display;
            long units = x->extended_max_request_size(state.display);
            if (units <= 0) units = x->max_request_size(state.display);
            size_t longest = units > 0 ? (size_t)units * 4 : CORE_REQUEST_BYTES;
            state.room = longest > PROPERTY_REQUEST_BYTES ? longest - PROPERTY_REQUEST_BYTES : 0;
        }
        return state.room;
    }
    // No window to ask yet: an X display is taken at the core protocol's.
    const char *driver = mebo_sdl().SDL_GetCurrentVideoDriver();
    return driver && !std::strcmp(driver, "x11") ? CORE_REQUEST_BYTES - PROPERTY_REQUEST_BYTES : SIZE_MAX;
}

#else

size_t mebo_display_clipboard_room() { return SIZE_MAX; }

#endif
