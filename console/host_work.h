#pragma once
// Host work that a cart's call does and no other charge covers (system calls
// made for the cart, entries listed, requests to the player, texts parsed,
// errors unwound), counted in units from the one table below and paid as
// host work (lua_host_work, lua/lcpu.h): the first of each update is free,
// the rest is priced at its share of a frame, so that the budget, not the
// host's speed, ends a frame that loops on such a call.
//
// The units follow the host's cost: a unit is about 1 ns of a release
// build here, disk waits included. They were measured with
// bench/host_work.cpp (each call looped as a cart makes it, less the loop's
// script) and checked against bench/host_frames.cpp, on a host where a
// system call takes 1-2.5 us; they are constants, the same on every host.
#include <cstdint>

struct lua_State;

enum host_work_kind {
    HOST_FILE_FOUND,        // a cart file found by its name and read
    HOST_FILE_BYTE,         // a byte of that file, read or written
    HOST_FILE_REPLACED,     // a file written whole: its blocks flushed
    HOST_PICTURE_ENCODED,   // a picture cart's picture made and compressed, beside its bytes
    HOST_FOLDER_MADE,       // mkdir: the name checked inside the root, the folder made
    HOST_FOLDER_ENTERED,    // cd: the path checked inside the root, the folder opened
    HOST_PATH_PART,         // each part of a path below the root that a call walks (host_path_parts)
    HOST_FOLDER_LISTED,     // a listing opened, read to its end and closed
    HOST_ENTRY_LISTED,      // one entry of a listing (the entry's stat)
    HOST_LOG_APPENDED,      // printh to a file: the name checked, the file opened, appended or
                            // written over, closed
    HOST_SCREEN_COPIED,     // the screen copied for the player (extcmd "label", "screen", "video")
    HOST_REQUEST,           // any other request to the player (load, extcmd)
    HOST_PARAMETER_READ,    // one word of a serial parameter text
    HOST_CODE_COMPRESSED,   // a step of the code writer (cart/compress.h: compress_steps_taken)
    HOST_ERROR_CAUGHT,      // an error that ended a coroutine: its native frames unwound
    HOST_OUTPUT_WRITTEN,    // printh to standard output: one write
    HOST_KIB_CONVERTED,     // a KiB of UTF-8 made from console text (printh)
    HOST_KIB_WRITTEN,       // a KiB of a print log written (copied for the file, then to it)
    HOST_KIB_FRESH,         // a KiB of a host buffer first written: its pages mapped (a long printh
                            // text made in a buffer grown for it)
    HOST_WORK_KINDS
};

// Units of one piece of each kind of work: the dearer of a quiet host and
// one whose every core is busy (processor time there, as a busy host's wall
// time is mostly other programs'), rounded up, with room where a call's cost
// is mostly its system calls.
inline constexpr int host_work_units[HOST_WORK_KINDS] = {
    40000,   // HOST_FILE_FOUND: 19-30 us, one open below the root
    8,       // HOST_FILE_BYTE: read and decoded, 2.5-4 ns a byte of a text cart, 4-5.5 of a picture cart
    500000,  // HOST_FILE_REPLACED: written beside and renamed, 0.3-0.6 ms (its flush is on a thread of its own)
    4000000, // HOST_PICTURE_ENCODED: 1-1.7 ms, 2-3.5 ms of processor when every core is busy (a picture
             // of 62 KB of code in no order)
    25000,   // HOST_FOLDER_MADE: 13 us (7 system calls), 19 us a call in a loop of them
    6000,    // HOST_FOLDER_ENTERED: 17 us for cd, whose console line brings its charge to 71,536
    500,     // HOST_PATH_PART: 0.3-0.4 us a part more in a loop of mkdir of paths 1-250 parts deep
    16000,   // HOST_FOLDER_LISTED: the listing opened and closed, 11-21 us
    3000,    // HOST_ENTRY_LISTED: 2.4 us (its stat)
    30000,   // HOST_LOG_APPENDED: 15 us appended, 21 us a line in a loop of them; a log written over also
             // pays HOST_FILE_REPLACED
    15000,   // HOST_SCREEN_COPIED: 13-14 us
    200,     // HOST_REQUEST: 170-190 ns
    15,      // HOST_PARAMETER_READ: 15-20 ns
    1,       // HOST_CODE_COMPRESSED: 0.6-1.8 ns a step, about 1.2 for most texts
    4000,    // HOST_ERROR_CAUGHT: 3.4 us beside a coroutine that returns
    1500,    // HOST_OUTPUT_WRITTEN: 1.1 us (one write to /dev/null)
    2048,    // HOST_KIB_CONVERTED: 0.25-0.35 ns a byte made
    2048,    // HOST_KIB_WRITTEN: 0.2-0.35 ns a byte quiet, 2-3.6 when every core is busy (16 MiB rewritten)
    6000,    // HOST_KIB_FRESH: 5.4 us a KiB when every core is busy (16 MiB of clipboard text made
             // first: 99 ms against 10 once its block is kept)
};

// Units of the bytes of UTF-8 a call made of console text.
constexpr int64_t host_text_made_units(int64_t bytes) {
    return bytes > 0 ? bytes * host_work_units[HOST_KIB_CONVERTED] / 1024 : 0;
}

// Units of the bytes of a host buffer first written.
constexpr int64_t host_fresh_memory_units(int64_t bytes) {
    return bytes > 0 ? bytes * host_work_units[HOST_KIB_FRESH] / 1024 : 0;
}

// Units of the bytes of a print log written.
constexpr int64_t host_log_written_units(int64_t bytes) {
    return bytes > 0 ? bytes * host_work_units[HOST_KIB_WRITTEN] / 1024 : 0;
}

// Units of the terminal's look through UTF-8 made for standard output: each
// sequence checked for what a terminal may be given costs twice the making.
constexpr int64_t host_terminal_text_units(int64_t bytes) { return 2 * host_text_made_units(bytes); }

// The parts of a path a call walks to check it inside the root and to
// open or make it, one per name between separators: a deep path costs with
// its depth.
int64_t host_path_parts(const char *path);

// Pays `count` pieces of `kind`.
void host_work_charge(host_work_kind kind, int64_t count = 1);
// The cart layer's long work for a cart's call (the code writer over the
// whole code for a save, an info or a cstore to a picture cart; a cart's
// picture encoded; a cart file written), paid as it goes: at each piece the
// call pays the code writer's steps done since the last, or the picture
// about to be made, and checks the budget; once it is spent the call waits
// for a later slice as a cut callback does (lua/lcut.h), so that no frame
// holds much more of it than the budget pays for. One lives for the length
// of such a native call; the pieces it leaves unpaid are paid at its end.
// A call left waiting inside that work is ended when another call needs the
// cart layer's kept buffers meanwhile (a command at the prompt of a stopped
// cart), as a stopped run ends.
struct host_cart_work {
    lua_State *L;
    lua_State *run;      // the run it belongs to (lua_cut_running_thread)
    int64_t writer_paid;  // compress_steps_taken() when last paid
    host_cart_work *next;
    explicit host_cart_work(lua_State *L);
    ~host_cart_work();
    host_cart_work(const host_cart_work &) = delete;
    host_cart_work &operator=(const host_cart_work &) = delete;
    void pay_writer();
};

// Sets the cart layer's hooks for such work.
void host_cart_work_install();
