#pragma once
// The PNG library (pictures, and the zlib streams of the framework), opened
// at run time by a thread of its own: ahead of need when a run may use it
// (mebo_png_open_early), else the first time a function of it is called. A
// run that reads and writes no picture never loads it, nor the C++ runtime
// it is built with, and the thread that calls it only waits for the load.
// Files that call it go through mebo_png(); its header supplies only the
// types.
#include <lodepng.h>

// Every function of the library the framework uses, and its tables.
#define MEBO_PNG_FUNCTIONS(X)                                                                                      \
    X(lodepng_compress_settings_init) X(lodepng_decode) X(lodepng_encode) X(lodepng_encode32) X(lodepng_get_bpp) \
    X(lodepng_inspect) X(lodepng_palette_add) X(lodepng_state_cleanup) X(lodepng_state_init)                       \
    X(lodepng_zlib_compress) X(lodepng_zlib_decompress)
#define MEBO_PNG_TABLES(X) X(lodepng_default_decompress_settings)

struct mebo_png_functions {
#define MEBO_PNG_FIELD(name) decltype(&::name) name;
    MEBO_PNG_FUNCTIONS(MEBO_PNG_FIELD)
    MEBO_PNG_TABLES(MEBO_PNG_FIELD)
#undef MEBO_PNG_FIELD
};

// The functions, the library opened first if it is not yet (on the
// loader's thread, waited for). A library that cannot be opened, or lacks
// one of them, is a fatal error. Safe from any thread.
const mebo_png_functions &mebo_png();
// Starts opening the library on the loader's thread, unless it is open or
// opening, and returns at once: the first picture then finds it open.
void mebo_png_open_early();
// Waits until an opening started has ended: a run ends with no load under
// way.
void mebo_png_wait_opening();
