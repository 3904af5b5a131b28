#pragma once
// Paths and names.
#include <string>

// Size of every path buffer a caller hands to the path operations.
constexpr int MEBO_PATH_MAX = 1024;

// Paths. Every output is a buffer of MEBO_PATH_MAX bytes; any output may be
// null. Paths longer than MEBO_PATH_MAX - 1 characters give empty outputs.
void mebo_split_filename(const char *path, char *folder, char *name, char *extension);
// flag set: a double extension such as .vx.png is kept whole.
void mebo_split_filename_ex(const char *path, char *folder, char *name, char *extension, int flag);
// The folder for temporary files: TMPDIR, or /tmp when it is unset or empty.
std::string mebo_temporary_folder();
// Drops ".", applies "..", merges separators. "~" is a name like any other:
// a path never leads to the home by it.
void mebo_resolve_filename(const char *path, char *out);
void mebo_unroll_filename(const char *path, char *out);
// Cleans a folder path and ends it with '/'; null out uses a shared buffer.
// Returns the result.
char *mebo_fix_path_string(const char *text, char *out);
int mebo_fix_backslashes(char *text);
void mebo_get_filename_extension(const char *path, char *out);
// The text without leading and trailing bytes 1..32, in a block the next
// call frees.
char *mebo_trim(const char *text);

int mebo_int6_to_ascii(int v);
int mebo_ascii_to_int6(int c);

