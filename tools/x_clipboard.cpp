// Another program on the X display, for the tests of the player's clipboard:
//
//   x_clipboard read OUT    writes the clipboard's text (UTF-8) to OUT
//   x_clipboard limit       prints the longest request the server takes, in bytes
//   x_clipboard stray       asks the clipboard's owner for its text into a
//                           window that is gone, as a program that quit
//                           before the answer came does
//
// Reads in pieces and takes a text sent in pieces, so a text of any length
// comes back whole. Waits for the owner up to two minutes. Exit status 0 on
// success, 1 when there is no owner or no text, 2 when the display cannot be
// opened or the arguments are wrong.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr int WAIT_SECONDS = 120;

// The next event of the kind `want` for the window, or false at the deadline.
bool wait_event(Display *display, Window window, int want, XEvent *event, time_t deadline) {
    while (true) {
        while (XPending(display)) {
            XNextEvent(display, event);
            if (event->type == want && event->xany.window == window) return true;
        }
        time_t left = deadline - std::time(nullptr);
        if (left <= 0) return false;
        pollfd p = {ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, 1000);
    }
}

// Appends the property's value, read in pieces, and deletes it; false when
// it is not there.
bool take_property(Display *display, Window window, Atom property, std::string *out, Atom *type) {
    long offset = 0;
    while (true) {
        Atom got_type;
        int format;
        unsigned long items, after;
        unsigned char *data = nullptr;
        if (XGetWindowProperty(display, window, property, offset, 1 << 18, False, AnyPropertyType, &got_type,
                               &format, &items, &after, &data) != Success)
            return false;
        if (got_type == None) {
            if (data) XFree(data);
            return false;
        }
        *type = got_type;
        size_t bytes = items * (size_t)(format / 8);
        out->append((const char *)data, bytes);
        XFree(data);
        offset += (long)(bytes / 4);
        if (after == 0) break;
    }
    XDeleteProperty(display, window, property);
    XFlush(display);
    return true;
}

int read_clipboard(Display *display, const char *path) {
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom incr = XInternAtom(display, "INCR", False);
    Atom property = XInternAtom(display, "X_CLIPBOARD_TEXT", False);
    if (XGetSelectionOwner(display, clipboard) == None) return 1;
    Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, window, PropertyChangeMask);
    XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
    XFlush(display);
    time_t deadline = std::time(nullptr) + WAIT_SECONDS;
    XEvent event;
    if (!wait_event(display, window, SelectionNotify, &event, deadline)) return 1;
    if (event.xselection.property == None) return 1;
    std::string text;
    Atom type = None;
    if (!take_property(display, window, property, &text, &type)) return 1;
    // A text sent in pieces: each new value of the property is one, until
    // an empty one.
    if (type == incr) {
        text.clear();
        while (true) {
            if (!wait_event(display, window, PropertyNotify, &event, deadline)) return 1;
            if (event.xproperty.state != PropertyNewValue || event.xproperty.atom != property) continue;
            size_t before = text.size();
            // The announcement's own notice may come late: its value is gone.
            if (!take_property(display, window, property, &text, &type)) continue;
            if (text.size() == before) break;
        }
    }
    FILE *out = std::fopen(path, "wb");
    if (!out) return 1;
    bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    return std::fclose(out) == 0 && written ? 0 : 1;
}

int stray_request(Display *display) {
    Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
    Window owner = XGetSelectionOwner(display, clipboard);
    if (owner == None) return 1;
    Window gone = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow(display, gone);
    XSync(display, False);
    XEvent event;
    std::memset(&event, 0, sizeof event);
    event.xselectionrequest.type = SelectionRequest;
    event.xselectionrequest.owner = owner;
    event.xselectionrequest.requestor = gone;
    event.xselectionrequest.selection = clipboard;
    event.xselectionrequest.target = XInternAtom(display, "UTF8_STRING", False);
    event.xselectionrequest.property = XInternAtom(display, "X_CLIPBOARD_TEXT", False);
    event.xselectionrequest.time = CurrentTime;
    XSendEvent(display, owner, False, NoEventMask, &event);
    XSync(display, False);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc < 2) return 2;
    Display *display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "x_clipboard: cannot open the display\n");
        return 2;
    }
    int status = 2;
    if (!std::strcmp(argv[1], "read") && argc == 3) {
        status = read_clipboard(display, argv[2]);
    } else if (!std::strcmp(argv[1], "limit") && argc == 2) {
        long units = XExtendedMaxRequestSize(display);
        if (units == 0) units = XMaxRequestSize(display);
        std::printf("%ld\n", units * 4);
        status = 0;
    } else if (!std::strcmp(argv[1], "stray") && argc == 2) {
        status = stray_request(display);
    }
    XCloseDisplay(display);
    return status;
}
