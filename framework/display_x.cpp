// The X display behind SDL's window: the clipboard's bound on a text, the
// error handler that keeps a late request's failure from ending the player,
// and the window another program destroys.
#include "framework/display_x.h"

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

struct display_x_state {
    bool looked = false;  // for the X library
    bool found = false;
    x_functions x = {};
    Display *display = nullptr;  // whose room was read
    size_t room = 0;
    XErrorHandler before = nullptr;
    once_notice clipboard_error_told;
    once_notice window_gone_told;
};
display_x_state state;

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

// Any request on a window that is no more (another program destroyed it,
// or the asker of the clipboard took its window away as it quit) is refused
// so: a request that came too late, not one the player made amiss.
bool window_gone(const XErrorEvent *error) {
    return error->error_code == BadWindow || error->error_code == BadDrawable;
}

int on_x_error(Display *display, XErrorEvent *error) {
    if (window_gone(error)) {
        // Every frame makes some while the player ends: the first is told.
        once_notice_log(&state.window_gone_told,
                        "display: a request on a window that is gone (error %d, request %d.%d)\n",
                        error->error_code, error->request_code, error->minor_code);
        return 0;
    }
    if (clipboard_request(error->request_code)) {
        char line[96];
        std::snprintf(line, sizeof line, "clipboard: the display refused a request (error %d, request %d)",
                      error->error_code, error->request_code);
        if (once_notice_changed(&state.clipboard_error_told, line)) mebo_debugf("%s\n", line);
        return 0;
    }
    // The handler before (SDL's, then the X library's) ends the program.
    return state.before && state.before != on_x_error ? state.before(display, error) : 0;
}

// SDL's window on an X display, or false.
bool x_window(SDL_SysWMinfo *info) {
    SDL_VERSION(&info->version);
    return sdl_window && mebo_sdl().SDL_GetWindowWMInfo(sdl_window, info) && info->subsystem == SDL_SYSWM_X11;
}

bool x_driver() {
    const char *driver = mebo_sdl().SDL_GetCurrentVideoDriver();
    return driver && !std::strcmp(driver, "x11");
}

}  // namespace

void mebo_display_catch_errors() {
    if (!mebo_sdl_was_init(SDL_INIT_VIDEO) || !x_driver()) return;
    const x_functions *x = x_library();
    if (!x) return;
    // Put back on top each time it is asked: SDL sets its own when its video
    // starts.
    XErrorHandler was = x->set_error_handler(on_x_error);
    if (was != on_x_error) state.before = was;
    mebo_sdl().SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
}

bool mebo_display_window_destroyed(const SDL_Event &event) {
    if (event.type != SDL_SYSWMEVENT || !event.syswm.msg || event.syswm.msg->subsystem != SDL_SYSWM_X11) return false;
    const XEvent &x = event.syswm.msg->msg.x11.event;
    if (x.type != DestroyNotify) return false;
    // A window the player replaced and destroyed itself is not the window.
    SDL_SysWMinfo info;
    return x_window(&info) && x.xdestroywindow.window == info.info.x11.window;
}

size_t mebo_display_clipboard_room() {
    if (!mebo_sdl_was_init(SDL_INIT_VIDEO)) return SIZE_MAX;
    SDL_SysWMinfo info;
    if (x_window(&info)) {
        const x_functions *x = x_library();
        if (!x) return CORE_REQUEST_BYTES - PROPERTY_REQUEST_BYTES;
        mebo_display_catch_errors();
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
    return x_driver() ? CORE_REQUEST_BYTES - PROPERTY_REQUEST_BYTES : SIZE_MAX;
}

#else

void mebo_display_catch_errors() {}
bool mebo_display_window_destroyed(const SDL_Event &) { return false; }
size_t mebo_display_clipboard_room() { return SIZE_MAX; }

#endif
