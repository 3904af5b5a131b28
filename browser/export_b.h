#pragma once
// The stand-alone exporter: packages the working cart and up to 15 more as
// players for four platforms, from the runtime programs that this program
// carries in data.pod item 7 (a pod of memory streams). The package folder
// E.bin holds windows/, linux/, E.app/ and raspi/ and a zip archive of each.
#include <cstdint>

#include "framework/mem.h"

struct cfile;
struct cpod;
struct vemox_cart;

constexpr int EXPORT_MAX_ARGS = 31;
constexpr int EXPORT_ARG_SIZE = 1024;
constexpr int EXPORT_TEXT_SIZE = 128;
constexpr int EXPORT_MAX_CARTS = 16;
constexpr int EXPORT_ITEM_NAME_MAX = 63;
// data.pod's item holding the runtime pod, and the runtime pod's items.
constexpr int EXPORT_RUNTIME_ITEM = 7;
enum {
    RUNTIME_WINDOWS = 0,
    RUNTIME_WINDOWS_SDL = 1,
    RUNTIME_LINUX = 2,
    RUNTIME_MACOS = 3,
    RUNTIME_MACOS_FRAMEWORK = 5,
    RUNTIME_RASPI = 6,
    RUNTIME_RASPI_DYNAMIC = 7,
};

// The parsed arguments of an export: plain arguments (the output name, then
// the extra carts), one value per option letter (-1 when not given), and
// the texts of -p and -e.
struct export_params {
    int count;
    char args[EXPORT_MAX_ARGS][EXPORT_ARG_SIZE];
    int options[256];
    char p_text[EXPORT_TEXT_SIZE];
    char e_text[EXPORT_TEXT_SIZE];
};

// Splits the text at spaces and commas into one record that the next call
// reuses. A token "-x" names option x; -f, -j and -w are flags, every other
// letter takes the next token as its number. Null (after "bad argument") for
// an option that is not a lowercase letter.
export_params *extract_parameters(const char *text);

// The whole export, reporting on the console.
void export_bin(const char *text);

// The data.pod of the export: boot cart, resource pod, font pod, then the
// working cart and the extra carts as 32 KiB images. Null (reported) when a
// cart is missing or too large.
cpod *generate_dat_file(const export_params *params);

// Copies the file (below the current folder) into the folder under its own
// name; nothing for an empty name or an unreadable file. 0, or 1 when the
// copy could not be written (reported).
int save_extras(const char *folder, const char *name);
// Writes the stream's bytes, or "empty" for none: 0, or 1 when the file
// could not be written.
int save_binary_file(const char *path, cfile *stream);
// Makes the buffer the cart's 32 KiB image (includes flattened): the result
// of save_vemox_cart_32k_flattened.
int save_cart_to_file_as_32k_flattened_block(const vemox_cart *cart, cbuffer *buffer);

// Shared by the export's modules: writes a whole file (0, or 1 when it could
// not be written), and reports a file that could not be written.
int export_write_file(const char *path, const void *data, int size);
void export_print_could_not_write(const char *path);
