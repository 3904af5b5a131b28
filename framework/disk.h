#pragma once
// Streams over disk files and memory blocks, files loaded whole, typed
// little-endian values, line readers and zlib helpers. Files written whole
// are framework/replace_file.h's, paths framework/paths.h's.
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

#include "framework/mem.h"
#include "framework/paths.h"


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

// While one lives, every disk file this thread opens, makes, lists or
// writes whole by a path through these streams and the folder calls of
// p_common.h must lie in the folder, as mebo_open_inside opens it: for the
// paths a cart names, so that a path checked is also the one used. Scopes
// nest; one with a null folder lifts the bound (the player's own files,
// such as a backup of a cart saved).
struct mebo_files_inside {
    explicit mebo_files_inside(const char *folder);
    ~mebo_files_inside();
    mebo_files_inside(const mebo_files_inside &) = delete;
    mebo_files_inside &operator=(const mebo_files_inside &) = delete;
    std::string folder;
    bool bounded;
    const mebo_files_inside *outer;
};
// The folder the innermost scope binds this thread's files to, or null.
const char *mebo_files_inside_folder();
// Makes `innermost` the thread's innermost scope and gives the one it
// replaces: for a stack of its own (a fiber) that leaves the thread and
// comes back, so that its scopes bind only what runs on it.
const mebo_files_inside *mebo_files_inside_swap(const mebo_files_inside *innermost);
// open(2) of a path (O_CLOEXEC added), within the thread's folder when one
// is bound: -1 with errno (EXDEV for a path out of it).
int mebo_open_path(const char *path, int flags, int mode = 0);

// Opening and closing. Reading modes open regular files only (a pipe or a
// device reads as no file) and fall back to the virtual disk.
cfile *mebo_fopen(const char *path, const char *mode);
cfile *mebo_fopen_memory(void *block, int size);
// Opens a disk file for reading ("r"), writing ("w") or appending ("a")
// that must lie in the folder, as mebo_open_inside (p_common.h) opens: a
// link is followed only while it stays inside, and never to a pipe or a
// device (EPERM). Null with errno.
cfile *mebo_fopen_inside(const char *path, const char *mode, const char *folder);
void mebo_fclose(cfile *f);
// A memory stream that owns its block takes a framework block (framework/
// mem.h) whose first `size` bytes are its contents, its position at their
// end, and gives out the block it held, for the giver to keep: contents
// made elsewhere change hands without a copy. Null, nothing changed, for
// any other stream.
unsigned char *mebo_trade_block(cfile *f, unsigned char *block, int size);
// Writes past the size the process may write fail with EFBIG rather than
// ending the program with a signal: for every writer of files.
void mebo_size_limit_fails_writes();
// EFBIG when a file ending at `end` bytes would pass the size the process
// may write (ulimit -f), found before a byte changes; else 0.
int mebo_size_limit_error(long long end);
// After a write the disk took only part of (a full disk, the size limit):
// what the stream still holds goes now, the file is cut back to `at` (left
// as it is where even that fails) and the stream stands there, its error
// cleared, so that a file takes a write whole or not at all.
void mebo_cut_back(FILE *f, long long at);
// Writes all of a buffer to a file from where it stands: 0, else the errno
// of the failed write.
int mebo_write_all(int fd, const void *data, size_t size);
// The whole disk file as a cbuffer (position at the end), taken in a few
// large reads; a file that grows meanwhile reads whole. Null with errno
// when it cannot be opened or read: EINVAL for a folder or any file that is
// not a regular one, EFBIG when it holds more than `most` bytes (refused by
// its size before any byte is read, or as it grows past them), ENODATA for
// a file cut while it was read (it ended before the size it had when
// opened), which is no file rather than a shorter one.
cbuffer *mebo_load_file(const char *path, long long most = MEBO_MAX_BLOCK - 1);
// The same into a buffer of the caller's, kept from call to call (its
// block grows to the largest file read): false, the buffer empty, when the
// file cannot be opened or read.
bool mebo_load_file_into(const char *path, cbuffer *into, long long most = MEBO_MAX_BLOCK - 1);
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

// zlib streams. The output is a new tracked block (free with mebo_free).
// Results: 0 on success, else the library's error code.
int mebo_compress(const unsigned char *data, int length, unsigned char **out, int *out_length);
int mebo_decompress(const unsigned char *data, int length, unsigned char **out, int *out_length);
void mebo_set_zlib_window_size(int size);
