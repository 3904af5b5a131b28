#pragma once
// Streams over disk files and memory blocks, typed little-endian values,
// line readers, path helpers and zlib helpers.
#include <sys/stat.h>

#include <cstdio>
#include <functional>
#include <string>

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
// When a file written whole reaches the disk. Whichever is chosen, a kill
// at any moment leaves the old contents or the new ones whole: the sync
// guards only against a crash of the system.
enum replace_sync {
    // On the caller's thread, before the file takes the new contents: a
    // crash leaves the old one or the new one.
    REPLACE_SYNC_NOW,
    // On a thread of its own once the file has them and has not been
    // written again for a second (or as the program ends, unless it was
    // asked to stop), so that the caller never waits on the disk (a cart's
    // frame); a crash before it is done may lose them where the file system
    // does not flush a file renamed over another. A large old file replaced
    // is let go of there too: the file system frees its blocks as it goes.
    REPLACE_SYNC_LATER,
    // Left to the system, for a file rewritten often whose loss in a crash
    // costs little (a print log); a large old file is let go of as above.
    REPLACE_SYNC_NONE,
};
// One step of a write whole, told to mebo_replace_step_hook: `file` (the
// target or its copy) is about to take `size` bytes of `data` at
// `offset`; with a null `file`, a step that changed which file holds what
// (a rename, a cut, a copy removed) was just made.
struct replace_step {
    const char *target;  // the file written whole, as the plan found it
    const char *copy;    // the kept copy of the new contents while the target is written in place, or null
    const char *file;
    long long offset;
    const unsigned char *data;
    size_t size;
};
// Called, when set, at each step: a test works out there every state a
// kill could leave, also one in the midst of a write.
extern void (*mebo_replace_step_hook)(const replace_step &step);
// Writes all of a buffer to a file from where it stands: 0, else the errno
// of the failed write.
int mebo_write_all(int fd, const void *data, size_t size);
// Writes a disk file whole, keeping what the user set on it: `write`
// writes the new contents into a memory stream (its block kept for the
// thread's next write), and only when it returns true do they go to the
// disk, so that a writer that gives up changes nothing.
//
// Links at the path's end are followed to the file they lead to, which is
// written, also one not there yet: a link stays a link. With a folder, the
// path and every link on its way must stay in it (EXDEV), and the file must
// be a regular one (EPERM). Everything is done in the folder the file lies
// in, held open from the first step, by the file's name there. A file the
// user marked read-only (no write permission bit, or none for this user)
// is refused with EACCES, even for the superuser. A file with several
// links, or in a folder that takes no new file, is written in place, so
// that its links and permissions stay; with `links_barred` a file with
// several links is replaced instead (EPERM where its folder takes no new
// file), never written through to names that may lie elsewhere. Any other
// file is replaced from beside it.
//
// Replaced from beside, the new file is made whole without a name (or
// under a fresh name no file holds: NAME.new, NAME.new.1, ...), with the
// old file's permission bits (whatever the umask), owner and group, then
// takes the name by a rename: the name never leads to a file half written,
// and a kill leaves nothing beside it where the system makes files without
// a name. Written in place, room is taken first where the file system can
// (a full disk then changes nothing), and a whole copy of the new contents
// is kept in the folder of unfinished writes until the file holds them: a
// kill in the midst leaves the copy, and the next stream of this module to
// open the file, or mebo_finish_unfinished_writes, finishes the write from
// it. A write past the size the process may write fails with EFBIG. 0, or
// 1 with errno saying why.
int mebo_replace_file(const char *path, const std::function<bool(cfile *f)> &write, const char *folder = nullptr,
                      replace_sync sync = REPLACE_SYNC_NOW, bool links_barred = false);
// Finishes every write in place a kill left unfinished (their copies are in
// the per-user folder, else the temporary one): for a program's start.
void mebo_finish_unfinished_writes();
// Before a file open on fd (of status *st) is read: finishes its write left
// unfinished, when there is one, and takes its status again. True when it
// did.
bool mebo_finish_unfinished_write(int fd, struct stat *st);
// Gives back the calling thread's kept stream of mebo_replace_file when it
// has grown past 1 MiB (one long file written once holds it no longer).
void mebo_replace_file_trim();
// For the program's end: waits until every file handed to the syncing
// thread is synced and closed, unless the program is asked to stop (looked
// for as it waits): then the syncs not begun are dropped and the one under
// way is not waited for, as every file is in the file system already and
// the system flushes it.
void mebo_replace_syncs_end();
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

// Paths. Every output is a buffer of MEBO_PATH_MAX bytes; any output may be
// null. Paths longer than MEBO_PATH_MAX - 1 characters give empty outputs.
void mebo_split_filename(const char *path, char *folder, char *name, char *extension);
// flag set: a double extension such as .vx.png is kept whole.
void mebo_split_filename_ex(const char *path, char *folder, char *name, char *extension, int flag);
// The folder for temporary files: TMPDIR, or /tmp when it is unset or empty.
std::string mebo_temporary_folder();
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
