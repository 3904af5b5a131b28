#pragma once
// Host work that a cart's call does and no other charge covers (system calls
// made for the cart, entries listed, requests to the player, texts parsed,
// errors unwound),
// paid for in spend_cpu units from the one table below, so that the budget,
// not the host's speed, ends a frame that loops on such a call.
//
// The units follow the host's cost: a unit is about 1 ns of a release
// build here, disk waits included. They were measured with
// bench/host_work.cpp (each call looped as a cart makes it, less the loop's
// script) on a host where a system call takes 1-2.5 us; they are constants,
// the same on every host. A spend_cpu unit is two cycles of the budget, so
// a loop of host work paid this way ends its frames in about half the host
// time of a budget-bound frame of script.
//
// What an ordinary cart does stays as it was: a frame's first
// HOST_FREE_CALLS calls of each kind cost only what they always cost, and
// work that grows with a call's input (entries, words) is free up to a
// count that ordinary calls stay under.
#include <cstdint>

struct lua_State;

enum host_work_kind {
    HOST_FILE_FOUND,        // a cart file found by its name and read
    HOST_FILE_REPLACED,     // a file written whole: its blocks flushed
    HOST_FOLDER_MADE,       // mkdir: the name checked inside the root, the folder made
    HOST_FOLDER_ENTERED,    // cd: the path checked inside the root, the folder opened
    HOST_FOLDER_LISTED,     // a listing opened, read to its end and closed
    HOST_ENTRY_LISTED,      // one entry of a listing (the entry's stat)
    HOST_LOG_APPENDED,      // printh to a file: the name checked, the file opened, appended or
                            // written over, closed
    HOST_SCREEN_COPIED,     // the screen copied for the player (extcmd "label", "screen", "video")
    HOST_REQUEST,           // any other request to the player (load, extcmd)
    HOST_PARAMETER_READ,    // one word of a serial parameter text
    HOST_CODE_COMPRESSED,   // a step of the code writer (cart/compress.h: compress_bytes_read)
    HOST_ERROR_CAUGHT,      // an error that ended a coroutine: its native frames unwound
    HOST_OUTPUT_WRITTEN,    // printh to standard output: one write
    HOST_KIB_CONVERTED,     // a KiB of UTF-8 made from console text (printh)
    HOST_WORK_KINDS
};

// Units of one piece of each kind of work.
inline constexpr int host_work_units[HOST_WORK_KINDS] = {
    60000,   // HOST_FILE_FOUND, and the file's bytes: 58-69 us with no file, 88-122 us for a small cart
    500000,  // HOST_FILE_REPLACED: 0.5-2.7 ms, most of it the flush
    32000,   // HOST_FOLDER_MADE: 27-44 us (about 17 system calls)
    6000,    // HOST_FOLDER_ENTERED: 36-51 us for cd, whose console line brings its charge to 71,536
    16000,   // HOST_FOLDER_LISTED: the listing opened and closed, 16-28 us
    3000,    // HOST_ENTRY_LISTED: 2.6-4 us (its stat)
    30000,   // HOST_LOG_APPENDED: 30-46 us appended
    10000,   // HOST_SCREEN_COPIED: 9-14 us
    200,     // HOST_REQUEST: 40-220 ns
    12,      // HOST_PARAMETER_READ: 10-17 ns
    4,       // HOST_CODE_COMPRESSED: 2-10 ns a step, about 5 for most texts
    2500,    // HOST_ERROR_CAUGHT: 2.7-3.5 us beside a coroutine that returns
    1500,    // HOST_OUTPUT_WRITTEN: 1.6-3.3 us (one write to /dev/null)
    2048,    // HOST_KIB_CONVERTED: 0.8-1.5 ns a byte made, more when filling new memory
};

// Calls of each kind a frame that pay no host work units.
constexpr int HOST_FREE_CALLS = 2;
// Pieces of work that grows with a call's input that a call gets free.
constexpr int HOST_FREE_ENTRIES = 64;
constexpr int HOST_FREE_WORDS = 16;
constexpr int HOST_FREE_BYTES = 64;

// Units of the bytes of UTF-8 a call made of console text, past the
// HOST_FREE_BYTES it gets free (an ordinary line).
constexpr int64_t host_text_made_units(int64_t bytes) {
    return bytes > HOST_FREE_BYTES ? (bytes - HOST_FREE_BYTES) * host_work_units[HOST_KIB_CONVERTED] / 1024 : 0;
}

// A call that does host work of `kind`: counts it, and tells whether it
// pays (past the frame's first HOST_FREE_CALLS of the kind).
bool host_call_pays(host_work_kind kind);
// Counts the call and, when it pays, charges one piece of `kind`.
void host_call(host_work_kind kind);
// Charges `count` pieces of `kind`.
void host_work_charge(host_work_kind kind, int64_t count = 1);
// A new frame or program: its first calls are free again.
void host_work_new_frame();
