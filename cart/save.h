#pragma once
// Saving the working cart as a text cart or a PNG cart with the size checks
// the console prints, timestamped backups of replaced files, the quick save
// and quick reload of the working cart's own file, and the test whether
// that file was changed by another program.

struct vemox_cart;

// Compressed code that a PNG cart holds at most.
constexpr int CART_PNG_CODE_MAX = 0x3D00;
// Bytes of a file a backup copies at most.
constexpr int BACKUP_COPY_MAX = 1048576;

// Writes the cart whole to the path, as a cart's write counted against the
// run's write allowance (framework/write_allowance.h): a PNG cart for a name
// containing ".png", else a text cart. WRITE_DONE, or WRITE_FAILED or
// WRITE_REFUSED (by the allowance), either logged with the file, its cause
// and the caller's name (mebo_debug_refused). Main thread only: its buffer
// is kept.
int write_cart_file(const vemox_cart *cart, const char *path, const char *caller);

// Saves the working cart under the path with ".vx" put in: a PNG cart for a
// name containing ".png", else a text cart. A different existing file is
// backed up first; when that backup fails nothing is saved. Both count
// against the run's write allowance: a save it refuses says so on the
// console. 0 saved, non-zero not (WRITE_REFUSED: by the allowance).
int save_working_cart(const char *path);

// Writes a backup named after the path (empty: untitled.vx) into the
// application-data folder's "backup/", prefixed with the UTC date and time
// as YYYYMMDD_HHMMSS_: with copy, a byte copy of the file (up to 1 MiB);
// without, the working cart. 0 written; 1 when the file could not be read
// or the backup not written (the run's write allowance refusing it too),
// logged with its cause.
int save_backup(const char *path, int copy);
// The backup file name for the path at the clock's present UTC time, into
// out (1,024 bytes).
void backup_filename(const char *path, char *out);

// Saves under wcart.working_filename, reporting on the console (prompt 1)
// or in the message bar (prompt 0).
void do_quick_save(int prompt);
// 1 when the working cart came from the web service: its file lies in the
// application-data folder's "bbs/" where downloads go. Compares the paths
// as text, with no system call: the draw asks every frame.
int working_cart_from_web();
// Rereads the working cart's file and installs it when it changed outside.
void do_quick_load();
// 1 when the working cart's file changed outside since it was loaded or
// saved: its hash is neither the working cart's, nor the saved nor the
// loaded hash.
int detect_external_changes();
// The player has no editor: always 0.
int detect_unsaved_changes();
int unsaved_changes_confirmation();
// Prints the channels of pattern 0 of the working cart to standard output.
void debug_pattern_dat(const char *label);
