#pragma once
// Streams over disk files and memory blocks, typed little-endian values,
// line readers, path helpers and zlib helpers.
#include <cstdio>
#include <functional>

#include "framework/mem.h"

// Size of every path buffer a caller hands to the path operations.
constexpr int MEBO_PATH_MAX = 1024;

enum { CFILE_DISK = 0, CFILE_MEMORY = 1 };

struct cfile {
    int kind;                // CFILE_DISK or CFILE_MEMORY
    int vdisk;               // 1 for streams owned by the virtual disk
    FILE *file;              // the open disk file (kind 0)
    unsigned char *data;     // the memory block (kind 1)
    int size;                // bytes of valid data; of a disk file: its size at opening
                             // grown by the stream's writes (at most INT_MAX)
    int position;            // next byte to read or write (disk: kept by the
                             // stream's own calls, at most INT_MAX)
    char name[64];           // virtual-disk file name; empty otherwise
    int capacity;            // size of an owned block; 0 when the caller owns it
    int append;              // 1 for a disk file opened for appending: writes go to its end
};

// Opening and closing. Reading modes open regular files only (a pipe or a
// device reads as no file) and fall back to the virtual disk.
cfile *mebo_fopen(const char *path, const char *mode);
cfile *mebo_fopen_memory(void *block, int size);
void mebo_fclose(cfile *f);
// Writes a disk file whole, so that a failed write (a full disk, a crash)
// leaves the old file as it was: `write` writes the new contents into
// "PATH.new", made afresh beside it (never through a link, and with the old
// file's permissions), which takes the file's place only when `write`
// returned true and every byte reached the disk. A failure leaves no
// "PATH.new" behind. A device or a pipe at PATH is written as it is. 0, or
// 1 with errno saying why.
int mebo_replace_file(const char *path, const std::function<bool(cfile *f)> &write);
// The whole disk file as a cbuffer (position at the end), or null when it
// cannot be opened or read (a folder reads as no file).
cbuffer *mebo_load_file(const char *path);
// 0 copied, 1 source not opened, 2 destination not created, 3 a write failed.
int mebo_copy_file(const char *src, const char *dst);
int mebo_file_exists(const char *path);
// The size of the regular file at path, else of the virtual-disk file of
// that name, found without opening a disk file; -1 when there is neither.
long long mebo_file_size(const char *path);

// Bytes. Disk streams return items, memory streams bytes. Writes into a
// memory stream over a caller's block stay inside the block.
int mebo_fread(void *buffer, int size, int count, cfile *f);
int mebo_fwrite(const void *src, int size, int count, cfile *f);
int mebo_fgetc(cfile *f);
int mebo_feof(cfile *f);
// Only whence 1 (from the current position) moves; a memory stream's
// position stays within 0..size.
int mebo_fseek(cfile *f, int offset, int whence);
// One line. Disk streams keep the newline (the system's reader); memory
// streams end a line at LF, CR or CR LF and keep none of them.
char *mebo_fgets(char *buffer, int n, cfile *f);
// One line ended by LF, CR or CR LF (not kept), for both kinds; null stream
// or end of stream: empty buffer, null result.
char *mebo_fgets_sensitive(char *buffer, int n, cfile *f);
int mebo_fprintf_1d(cfile *f, const char *format, int v);
int mebo_fprintf_4x(cfile *f, const char *format, int a, int b, int c, int d);
int mebo_fprintf_1s(cfile *f, const char *format, const char *text);

// Typed values in host (little-endian) order. A read starts from zero, so
// missing bytes at the end read as 0.
int mebo_fread_uint8(cfile *f);
int mebo_fread_int8(cfile *f);
int mebo_fread_uint16(cfile *f);
int mebo_fread_int16(cfile *f);
unsigned mebo_fread_uint32(cfile *f);
int mebo_fread_int32(cfile *f);
float mebo_fread_float(cfile *f);
int mebo_fread_int16s(short *buffer, int n, cfile *f);
int mebo_fread_int32s(int *buffer, int n, cfile *f);
int mebo_fwrite_uint8(int v, cfile *f);
int mebo_fwrite_int8(int v, cfile *f);
int mebo_fwrite_uint16(int v, cfile *f);
int mebo_fwrite_int16(int v, cfile *f);
int mebo_fwrite_uint32(unsigned v, cfile *f);
int mebo_fwrite_int32(int v, cfile *f);
int mebo_fwrite_float(float v, cfile *f);
int mebo_fwrite_int16s(const short *buffer, int n, cfile *f);
int mebo_fwrite_int32s(const int *buffer, int n, cfile *f);

// Byte order helpers; every build is little-endian, so they return their
// argument.
unsigned mebo_fix_uint32(unsigned v);
int mebo_fix_int32(int v);
unsigned short mebo_fix_uint16(unsigned short v);
short mebo_fix_int16(short v);

// Paths. Every output is a buffer of MEBO_PATH_MAX bytes; any output may be
// null. Paths longer than MEBO_PATH_MAX - 1 characters give empty outputs.
void mebo_split_filename(const char *path, char *folder, char *name, char *extension);
// flag set: a double extension such as .vx.png is kept whole.
void mebo_split_filename_ex(const char *path, char *folder, char *name, char *extension, int flag);
// Drops ".", applies "..", expands "~" to HOME, merges separators.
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

// zlib streams. The output is a new tracked block (free with mebo_free).
// Results: 0 on success, else the library's error code.
int mebo_compress(const unsigned char *data, int length, unsigned char **out, int *out_length);
int mebo_decompress(const unsigned char *data, int length, unsigned char **out, int *out_length);
void mebo_set_zlib_window_size(int size);
