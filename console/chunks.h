#pragma once
// The texts wrapped around every program the runner compiles.

// In front of every program: two lines, the first exactly "-- vemo-x header"
// (error messages that carry a position name the chunk by it).
extern const char *const header_chunk;
inline constexpr int HEADER_CHUNK_LINES = 2;
// The header chunk as the pieces it is joined from, in order. A piece that
// begins with a function a cart calls, which the cart API table does not
// list (menuitem, pairs, all, ...), gives a few words on what it does, for
// README's reference of the cart functions (tools/api_reference.cpp).
struct header_piece {
    const char *code;
    const char *words = nullptr;
};
extern const header_piece *const header_pieces;
extern const int header_piece_count;
// Behind the cart program: calls _init, picks the frame rate and runs the
// frame loop of _update, _update60 and _draw unless the cart has _mainloop.
extern const char *const mainloop_chunk;
// Behind a typed command.
extern const char *const command_end_chunk;

// The header's locals, holding functions it took from the globals, that its
// wrappers hand a cart's arguments, each with the name the cart called: an
// argument error raised there names the local.
struct header_capture {
    const char *local;
    const char *cart_name;
};
extern const header_capture header_captures[];
extern const int header_capture_count;
