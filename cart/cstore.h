#pragma once
// reload and cstore against cart files, and the sandboxed cstore file: a
// text cart in the application-data folder's "cstore/" named after a cart's
// hash, carrying the bytes stored for that cart, which is laid over the cart
// each time it is installed.

#include "framework/disk.h"

// While one lives, the files reload and cstore open by a name a cart gave
// must lie in the cstore folder (no folder known: none may be opened).
struct cart_files_inside {
    cart_files_inside();
    char folder[MEBO_PATH_MAX];
    mebo_files_inside bound;
};

// cstore names of this many characters or more are refused.
constexpr int CSTORE_NAME_LIMIT = 512;
// Updates a cart swap holds the cart for, and the cooldown after one.
constexpr int CART_SWAP_TICKS = 30;
constexpr int CART_SWAP_COOLDOWN = 28;

// Copies n bytes of the cart file's memory image, from source address src
// on, into console memory from dest on (both wrap at 0x10000; bytes from
// 0x4300 of the file read 0). A file no form reads is taken raw when its
// name contains ".bin"; one past CART_FILE_MAX (cart/cart.h) is no cart,
// refused by its size before any of it is read. The sandboxed file of an embedded cart reads as
// that cart with the stored bytes laid over it. 0, or 1 when the file is no
// cart. The first reload from a file other than the last one stalls the
// cart (wcart.busy_ticks). *work_bytes (when given) is the work the file
// took, as cart_file_work_bytes gives it, told by the read itself.
int reload_cart_partial(const char *path, int dest, int src, int n, int *work_bytes = nullptr);

// Copies n bytes of console memory from src on into the cart file from dest
// on and writes it back (a PNG cart for a name containing ".png", else a
// text cart); with also_working the bytes go into the working cart too.
// With mark the stored bytes are added to the file's change mask (a new
// file starts with none set). also_working marks them as well: the working
// cart's sandboxed file then carries only the bytes stored, never a default
// image that would blank the cart when it is next installed. 0; 2 when
// the file exists but is no cart (left alone) or writing failed; 3 when the
// run's write allowance (framework/write_allowance.h) takes no more: a new
// file once its files are spent, or bytes by which the file would grow
// past what is left (nothing written). A file written again no larger is
// always written.
int cstore_cart_partial(const char *path, int dest, int src, int n, int also_working, int mark);

// Bytes of work a reload or cstore does on the file as it is now: its size
// (on disk, else on the virtual disk), and for a PNG cart (a name containing
// ".png") the bytes of the picture decoded or encoded as well; 0 when there
// is no such file or it passes CART_FILE_MAX (nothing of it is read). At
// most CART_FILE_WORK_LIMIT.
int cart_file_work_bytes(const char *path);
// Whether the cart file at `path` is a picture cart (by its name, as the
// loaders and savers tell).
bool cart_file_is_picture(const char *path);
constexpr int CART_FILE_WORK_LIMIT = 1 << 28;

// The sandboxed cstore file of a cart hash, in a buffer the next call reuses.
const char *get_sandboxed_cstore_filename(const char *hash);
// dest (1,024 bytes) = the application-data folder's "cstore/" + prefix +
// name, the folder made when missing; empty when it would not fit.
char *vemox_prefix_with_cstore_path(const char *name, const char *prefix, char *dest);

// 1 for a name that stays inside its folder: not empty, no '/' or '\\',
// no "..".
int cart_file_name_is_plain(const char *name);

// Logs a name a cstore refuses, with why (its first characters: a name may
// be as long as a text a cart makes), as a refused write: 0.
int cstore_refuse_name(const char *name, const char *why);

// The file a reload with a file name reads, into out (1,024 bytes): 1, or 0
// when the call reads none (a name beginning "__", a name of
// CSTORE_NAME_LIMIT characters or more, a name that is not plain after a
// leading '/' is dropped, a file outside the cstore folder once links
// are followed). An embedded cart's name gives its
// sandboxed cstore file, or its own virtual-disk file when it has none.
int reload_file_for_name(const char *name, char *out);
// The file a cstore writes and its flags. No name (null) gives the working
// cart's sandboxed cstore file (also_working 1); an embedded cart's name its
// sandboxed file (mark 1); another plain name "cstore/" + name. 0 when the
// call writes none (an empty name, names of CSTORE_NAME_LIMIT characters or
// more, names beginning "__", names that are not plain, a file outside the
// cstore folder once links are followed or that is itself a link).
int cstore_file_for_name(const char *name, char *out, int *also_working, int *mark);
