// Streams over disk files and memory blocks, files loaded whole, typed
// little-endian values and zlib helpers.
#include "framework/disk.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/png_library.h"
#include "framework/replace_file.h"
#include "framework/streamcheck.h"
#include "framework/vdisk.h"

// ---- the folder a thread's files must lie in --------------------------------

namespace {
thread_local const mebo_files_inside *innermost_bound = nullptr;
}

mebo_files_inside::mebo_files_inside(const char *folder)
    : folder(folder ? folder : ""), bounded(folder != nullptr), outer(innermost_bound) {
    innermost_bound = this;
}

mebo_files_inside::~mebo_files_inside() { innermost_bound = outer; }

const char *mebo_files_inside_folder() {
    return innermost_bound && innermost_bound->bounded ? innermost_bound->folder.c_str() : nullptr;
}

const mebo_files_inside *mebo_files_inside_swap(const mebo_files_inside *innermost) {
    const mebo_files_inside *was = innermost_bound;
    innermost_bound = innermost;
    return was;
}

int mebo_open_path(const char *path, int flags, int mode) {
    const char *folder = mebo_files_inside_folder();
    return folder ? mebo_open_inside(path, folder, flags, mode) : ::open(path, flags | O_CLOEXEC, mode);
}

// ---- opening and closing -------------------------------------------------

// Writes past the size the process may write fail with EFBIG rather than
// ending the program with a signal.
void mebo_size_limit_fails_writes() {
    static std::once_flag ignored;
    std::call_once(ignored, [] { std::signal(SIGXFSZ, SIG_IGN); });
}

int mebo_size_limit_error(long long end) {
    struct rlimit limit;
    if (end > 0 && getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        (unsigned long long)end > (unsigned long long)limit.rlim_cur)
        return EFBIG;
    return 0;
}

void mebo_cut_back(FILE *f, long long at) {
    std::fflush(f);
    std::clearerr(f);
    if (ftruncate(fileno(f), (off_t)at) != 0) {
        // Not cut: the disk refuses even that.
    }
    std::fseek(f, (long)at, SEEK_SET);
}

// Offsets of a disk stream kept in its int fields stop at INT_MAX.
static int saturated(long long v) { return v < 0 ? 0 : v > INT_MAX ? INT_MAX : (int)v; }

// A disk stream keeps its position and the file's size itself, through its
// own reads, writes and seeks (only its writes change the file), so that
// asking what is left costs no seek, which would also throw away the read
// buffer.
static void moved(cfile *f, long long n) { f->position = saturated((long long)f->position + n); }

// The file's status, when its opener took it, is not asked again.
static cfile *new_disk_stream(FILE *file, const char *mode, const struct stat *known = nullptr) {
    cfile *f = (cfile *)mebo_malloc(sizeof(cfile));
    if (!f) {
        std::fclose(file);
        return nullptr;
    }
    f->kind = CFILE_DISK;
    f->file = file;
    struct stat st;
    if (known) st = *known;
    if ((known || fstat(fileno(file), &st) == 0) && S_ISREG(st.st_mode)) f->size = saturated(st.st_size);
    f->append = mode[0] == 'a';
    if (f->append) f->position = f->size;
    return f;
}

// Reading opens regular files only: a pipe or a device named as a file
// would block the player or never end. The open itself must not wait for a
// pipe's writer, so it does not block.
static FILE *open_for_reading(const char *path, const char *mode) {
    int fd = mebo_open_path(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE *file = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0) {
        mebo_finish_unfinished_write(fd, &st);
        file = fdopen(fd, mode);
    }
    if (!file) ::close(fd);
    return file;
}

static bool reading_only(const char *mode) { return mode[0] == 'r' && !std::strchr(mode, '+'); }

cfile *mebo_fopen(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    const char *folder = mebo_files_inside_folder();
    if (folder && !reading_only(mode)) return mebo_fopen_inside(path, mode, folder);
    FILE *file = reading_only(mode) ? open_for_reading(path, mode) : std::fopen(path, mode);
    if (file) return new_disk_stream(file, mode);
    if (mode[0] == 'r') return mebo_fopen_vdisk(path, mode);
    return nullptr;
}

cfile *mebo_fopen_inside(const char *path, const char *mode, const char *folder) {
    if (!path || !mode || !folder || (mode[0] != 'w' && mode[0] != 'a' && mode[0] != 'r') || std::strchr(mode, '+')) {
        errno = EINVAL;
        return nullptr;
    }
    // A pipe's open must not wait for its other end: it is refused after.
    int flags = mode[0] == 'r' ? O_RDONLY | O_NONBLOCK
                               : O_WRONLY | O_CREAT | O_NONBLOCK | (mode[0] == 'a' ? O_APPEND : O_TRUNC);
    if (mode[0] != 'r') mebo_size_limit_fails_writes();
    int fd = mebo_open_inside(path, folder, flags, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    FILE *file = nullptr;
    int error = fstat(fd, &st) != 0 ? errno : S_ISREG(st.st_mode) ? 0 : EPERM;
    if (!error && mode[0] == 'r') mebo_finish_unfinished_write(fd, &st);
    if (!error && !(file = fdopen(fd, mode))) error = errno;
    if (!file) {
        ::close(fd);
        errno = error;
        return nullptr;
    }
    return new_disk_stream(file, mode, &st);
}

cfile *mebo_fopen_memory(void *block, int size) {
    cfile *f = (cfile *)mebo_malloc(sizeof(cfile));
    if (!f) return nullptr;
    f->kind = CFILE_MEMORY;
    f->data = (unsigned char *)block;
    f->size = size < 0 ? 0 : size;
    return f;
}

unsigned char *mebo_trade_block(cfile *f, unsigned char *block, int size) {
    if (!f || f->kind != CFILE_MEMORY || !f->capacity || !block) return nullptr;
    unsigned char *held = f->data;
    f->data = block;
    f->capacity = mebo_block_length(block);
    f->size = f->position = std::min(size, f->capacity);
    return held;
}

void mebo_fclose(cfile *f) {
    if (!f || vdisk_file_owned(f)) return;
    if (f->kind == CFILE_DISK && f->file) std::fclose(f->file);
    if (f->kind == CFILE_MEMORY && f->capacity) mebo_free(f->data);
    mebo_free(f);
}

// ---- files loaded whole --------------------------------------------------

static const int COPY_BLOCK = 65536;

// The file whole in `into` (made to the file's size when null), at most
// `most` bytes: the buffer, or null with errno when the file cannot be
// opened or read (one made is freed, a given one left empty).
static cbuffer *load_file(const char *path, cbuffer *into, long long most) {
    // Read straight from the descriptor: the file's status, taken once,
    // says it is a regular file and sizes the buffer.
    most = std::min<long long>(most, MEBO_MAX_BLOCK - 1);
    int fd = path ? mebo_open_path(path, O_RDONLY | O_NONBLOCK) : -1;
    if (fd < 0) return nullptr;
    struct stat st;
    int error = fstat(fd, &st) != 0 ? errno : !S_ISREG(st.st_mode) ? EINVAL : 0;
    if (!error) mebo_finish_unfinished_write(fd, &st);
    if (!error && st.st_size > most) error = EFBIG;
    // A byte of room past the size the file had: its end shows itself.
    cbuffer *b = error ? nullptr : into ? into : mebo_create_buffer((int)st.st_size + 1);
    if (!error && !b) error = ENOMEM;
    mebo_clear_buffer(b);
    if (!error && mebo_allocate_buffer_size(b, (int)st.st_size + 1) != 0) error = ENOMEM;
    if (!error && b != into) mebo_make_pages(b->data, (size_t)b->capacity);
    while (!error) {
        // A file that grew since reads whole, up to the bound.
        if (b->size > most) {
            error = EFBIG;
            break;
        }
        if (b->size == b->capacity &&
            mebo_allocate_buffer_size(b, (int)std::min<long long>((long long)b->size + COPY_BLOCK, most + 1)) != 0) {
            error = ENOMEM;
            break;
        }
        ssize_t got = ::read(fd, b->data + b->size, (size_t)(b->capacity - b->size));
        if (got < 0 && errno == EINTR) continue;
        // A read that failed (an I/O error) is no file, not an empty one.
        if (got < 0) error = errno;
        if (got <= 0) break;
        b->size += (int)got;
    }
    ::close(fd);
    // A file that ends before the size it had when opened was cut while
    // read: what came is no file, not a shorter one.
    if (!error && b->size < st.st_size) error = ENODATA;
    if (error) {
        if (b != into) mebo_destroy_buffer(b);
        mebo_clear_buffer(into);
        errno = error;
        return nullptr;
    }
    b->position = b->size;
    return b;
}

cbuffer *mebo_load_file(const char *path, long long most) { return load_file(path, nullptr, most); }

bool mebo_load_file_into(const char *path, cbuffer *into, long long most) {
    return load_file(path, into, most) != nullptr;
}

int mebo_copy_file(const char *src, const char *dst) {
    cfile *in = mebo_fopen(src, "rb");
    if (!in) return 1;
    cfile *out = mebo_fopen(dst, "wb");
    if (!out) {
        mebo_fclose(in);
        return 2;
    }
    unsigned char *block = (unsigned char *)mebo_malloc_(COPY_BLOCK);
    int result = block ? 0 : 3;
    while (result == 0) {
        int got = mebo_fread(block, 1, COPY_BLOCK, in);
        if (got <= 0) break;
        if (mebo_fwrite(block, 1, got, out) != got) result = 3;
    }
    mebo_free(block);
    mebo_fclose(in);
    if (mebo_close_written_file(out)) result = 3;
    return result;
}

int mebo_file_exists(const char *path) {
    if (!path) return 0;
    // The regular file that a read would open, asked without reading it.
    int fd = mebo_open_path(path, O_RDONLY | O_NONBLOCK);
    struct stat st;
    bool regular = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (fd >= 0) ::close(fd);
    if (regular) return 1;
    cfile *f = mebo_fopen_vdisk(path, "r");
    if (!f) return 0;
    mebo_fclose(f);
    return 1;
}

long long mebo_file_size(const char *path) {
    struct stat st;
    if (!path) return -1;
    const char *folder = mebo_files_inside_folder();
    int fd = folder ? mebo_open_inside(path, folder, O_PATH) : -1;
    bool found = folder ? fd >= 0 && fstat(fd, &st) == 0 : ::stat(path, &st) == 0;
    if (fd >= 0) ::close(fd);
    if (found && S_ISREG(st.st_mode)) return st.st_size;
    cfile *f = mebo_fopen_vdisk(path, "r");
    if (!f) return -1;
    long long size = f->size;
    mebo_fclose(f);
    return size;
}

// ---- bytes ---------------------------------------------------------------

int mebo_write_all(int fd, const void *data, size_t size) {
    const char *at = static_cast<const char *>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, at, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return n < 0 ? errno : EIO;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

// How many of n bytes a memory stream takes at its position: an owned
// block grows to hold them all (0 when it cannot); a caller's block takes
// only what fits inside it.
static long long make_room(cfile *f, long long n) {
    if (!f->capacity) {
        long long left = (long long)f->size - f->position;
        return n < left ? n : left > 0 ? left : 0;
    }
    long long end = (long long)f->position + n;
    if (end > MEBO_MAX_BLOCK) return 0;
    return mebo_allocate_buffer_size(f, (int)end) == 0 ? n : 0;
}

int mebo_fread(void *buffer, int size, int count, cfile *f) {
    if (!f || size <= 0 || count <= 0) return 0;
    long long want = (long long)size * count;
    if (f->kind == CFILE_DISK) {
        size_t got = std::fread(buffer, 1, (size_t)want, f->file);
        moved(f, (long long)got);
        return (int)(got / (size_t)size);
    }
    long long left = (long long)f->size - f->position;
    int n = (int)(want < left ? want : left);
    if (n <= 0) return 0;
    std::memcpy(buffer, f->data + f->position, (size_t)n);
    f->position += n;
    return n;
}

int mebo_fwrite(const void *src, int size, int count, cfile *f) {
    if (!f || size <= 0 || count <= 0) return 0;
    long long n = (long long)size * count;
    if (f->kind == CFILE_DISK) {
        if (f->append) f->position = f->size;
        long long done = 0;
        if (src) {
            done = (long long)std::fwrite(src, 1, (size_t)n, f->file);
        } else {
            // A null source writes zeros.
            static const unsigned char zeros[4096] = {};
            while (done < n) {
                size_t part = (size_t)(n - done < (long long)sizeof zeros ? n - done : (long long)sizeof zeros);
                size_t wrote = std::fwrite(zeros, 1, part, f->file);
                done += (long long)wrote;
                if (wrote != part) break;
            }
        }
        moved(f, done);
        if (f->size < f->position) f->size = f->position;
        return (int)(done / size);
    }
    n = make_room(f, n);
    if (n == 0) return 0;
    if (src) std::memcpy(f->data + f->position, src, (size_t)n);
    else std::memset(f->data + f->position, 0, (size_t)n);
    f->position += (int)n;
    if (f->size < f->position) f->size = f->position;
    return (int)n;
}

// One byte of a disk stream, or -1 at its end.
static int disk_getc(cfile *f) {
    int c = std::fgetc(f->file);
    if (c != EOF) moved(f, 1);
    return c;
}

int mebo_fgetc(cfile *f) {
    if (f->kind == CFILE_DISK) return disk_getc(f);
    if (f->position >= f->size) return 0;
    return f->data[f->position++];
}

int mebo_feof(cfile *f) {
    if (f->kind == CFILE_DISK) return std::feof(f->file) ? 1 : 0;
    return f->position >= f->size ? 1 : 0;
}

int mebo_fseek(cfile *f, int offset, int whence) {
    if (whence != SEEK_CUR) return 0;
    if (f->kind == CFILE_DISK) {
        int result = std::fseek(f->file, offset, SEEK_CUR);
        if (result == 0) moved(f, offset);
        return result;
    }
    long long to = (long long)f->position + offset;
    if (to < 0) to = 0;
    if (to > f->size) to = f->size;
    f->position = (int)to;
    return 0;
}

// One byte for the line reader: -1 at the end of the stream.
static int line_getc(cfile *f) {
    if (f->kind == CFILE_DISK) return disk_getc(f);
    if (f->position >= f->size) return -1;
    return f->data[f->position++];
}

static void line_ungetc(cfile *f, int c) {
    if (f->kind == CFILE_DISK && std::ungetc(c, f->file) == EOF) return;
    f->position--;
}

char *mebo_fgets_sensitive(char *buffer, int n, cfile *f) {
    if (n <= 0) return nullptr;
    buffer[0] = 0;
    if (!f || mebo_feof(f)) return nullptr;
    int c = line_getc(f);
    // The end is noticed only by a read on disk files: that read gives -1,
    // which as a byte is 0xFF and reads as an empty line.
    if (c == '\n' || c == 0xFF || c == -1) return buffer;
    int stored = 0;
    if (c != '\r') {
        while (true) {
            if (stored < n - 1) buffer[stored++] = (char)c;
            if (stored >= n - 1) break;
            c = line_getc(f);
            if (c == -1 || c == '\n' || c == '\r') break;
        }
        buffer[stored] = 0;
    }
    if (c == '\r') {
        int next = line_getc(f);
        if (next != '\n' && next != -1) line_ungetc(f, next);
    }
    return buffer;
}

// The system's line reader, byte by byte: a line may hold NUL bytes, so
// only counting the bytes taken keeps the position without asking the file
// (a seek a line).
static char *disk_fgets(char *buffer, int n, cfile *f) {
    if (n <= 0) return nullptr;
    int stored = 0;
    bool failed = false;
    flockfile(f->file);
    while (stored < n - 1) {
        int c = getc_unlocked(f->file);
        if (c == EOF) {
            failed = ferror_unlocked(f->file) != 0;
            break;
        }
        buffer[stored++] = (char)c;
        if (c == '\n') break;
    }
    funlockfile(f->file);
    buffer[stored] = 0;
    moved(f, stored);
    if (failed || (stored == 0 && n > 1)) return nullptr;
    return buffer;
}

char *mebo_fgets(char *buffer, int n, cfile *f) {
    if (f && f->kind == CFILE_DISK) return disk_fgets(buffer, n, f);
    return mebo_fgets_sensitive(buffer, n, f);
}

static int write_text(cfile *f, const char *text) {
    mebo_fwrite(text, 1, (int)std::strlen(text), f);
    return 0;
}

int mebo_fprintf_1d(cfile *f, const char *format, int v) {
    char text[1024];
    std::snprintf(text, sizeof text, format, v);
    return write_text(f, text);
}

int mebo_fprintf_4x(cfile *f, const char *format, int a, int b, int c, int d) {
    char text[1024];
    std::snprintf(text, sizeof text, format, a, b, c, d);
    return write_text(f, text);
}

int mebo_fprintf_1s(cfile *f, const char *format, const char *text) {
    size_t size = std::strlen(format) + std::strlen(text) + 16;
    char *out = (char *)std::malloc(size);
    if (!out) return 0;
    std::snprintf(out, size, format, text);
    write_text(f, out);
    std::free(out);
    return 0;
}

// ---- typed values --------------------------------------------------------

// Reads up to `bytes` bytes into a zeroed value; missing bytes stay 0.
static void read_value(void *value, int bytes, cfile *f) {
    std::memset(value, 0, (size_t)bytes);
    mebo_fread(value, 1, bytes, f);
}

int mebo_fread_uint8(cfile *f) {
    unsigned char v;
    read_value(&v, 1, f);
    return v;
}

int mebo_fread_int8(cfile *f) {
    signed char v;
    read_value(&v, 1, f);
    return v;
}

int mebo_fread_uint16(cfile *f) {
    unsigned short v;
    read_value(&v, 2, f);
    return v;
}

int mebo_fread_int16(cfile *f) {
    short v;
    read_value(&v, 2, f);
    return v;
}

unsigned mebo_fread_uint32(cfile *f) {
    unsigned v;
    read_value(&v, 4, f);
    return v;
}

int mebo_fread_int32(cfile *f) {
    int v;
    read_value(&v, 4, f);
    return v;
}

float mebo_fread_float(cfile *f) {
    float v;
    read_value(&v, 4, f);
    return v;
}

int mebo_fread_int16s(short *buffer, int n, cfile *f) {
    if (n <= 0 || n > MEBO_MAX_BLOCK / 2) return 0;
    read_value(buffer, 2 * n, f);
    return n;
}

int mebo_fread_int32s(int *buffer, int n, cfile *f) {
    if (n <= 0 || n > MEBO_MAX_BLOCK / 4) return 0;
    read_value(buffer, 4 * n, f);
    return n;
}

int mebo_fwrite_uint8(int v, cfile *f) {
    unsigned char b = (unsigned char)v;
    return mebo_fwrite(&b, 1, 1, f);
}

int mebo_fwrite_int8(int v, cfile *f) { return mebo_fwrite_uint8(v, f); }

int mebo_fwrite_uint16(int v, cfile *f) {
    unsigned short s = (unsigned short)v;
    return mebo_fwrite(&s, 2, 1, f);
}

int mebo_fwrite_int16(int v, cfile *f) { return mebo_fwrite_uint16(v, f); }

int mebo_fwrite_uint32(unsigned v, cfile *f) { return mebo_fwrite(&v, 4, 1, f); }

int mebo_fwrite_int32(int v, cfile *f) { return mebo_fwrite(&v, 4, 1, f); }

int mebo_fwrite_float(float v, cfile *f) { return mebo_fwrite(&v, 4, 1, f); }

int mebo_fwrite_int16s(const short *buffer, int n, cfile *f) { return mebo_fwrite(buffer, 2, n, f); }

int mebo_fwrite_int32s(const int *buffer, int n, cfile *f) { return mebo_fwrite(buffer, 4, n, f); }

unsigned mebo_fix_uint32(unsigned v) { return v; }
int mebo_fix_int32(int v) { return v; }
unsigned short mebo_fix_uint16(unsigned short v) { return v; }
short mebo_fix_int16(short v) { return v; }

// ---- zlib ----------------------------------------------------------------

static unsigned zlib_window_size = 2048;

void mebo_set_zlib_window_size(int size) { zlib_window_size = (unsigned)size; }

// Moves a block of the PNG library into a new tracked block.
static int take_block(unsigned char *data, size_t size, unsigned char **out, int *out_length) {
    *out = nullptr;
    *out_length = 0;
    if (size > (size_t)MEBO_MAX_BLOCK - MEBO_MALLOC_SLACK) {
        std::free(data);
        return 1;
    }
    unsigned char *block = (unsigned char *)mebo_malloc((int)size);
    if (!block) {
        std::free(data);
        return 1;
    }
    if (size) std::memcpy(block, data, size);
    std::free(data);
    *out = block;
    *out_length = (int)size;
    return 0;
}

int mebo_compress(const unsigned char *data, int length, unsigned char **out, int *out_length) {
    LodePNGCompressSettings settings;
    mebo_png().lodepng_compress_settings_init(&settings);
    settings.windowsize = zlib_window_size;
    unsigned char *result = nullptr;
    size_t size = 0;
    unsigned error =
        mebo_png().lodepng_zlib_compress(&result, &size, data, (size_t)(length < 0 ? 0 : length), &settings);
    if (error) {
        std::free(result);
        *out = nullptr;
        *out_length = 0;
        return (int)error;
    }
    return take_block(result, size, out, out_length);
}

int mebo_decompress(const unsigned char *data, int length, unsigned char **out, int *out_length) {
    unsigned char *result = nullptr;
    size_t size = 0;
    unsigned error = mebo_png().lodepng_zlib_decompress(&result, &size, data, (size_t)(length < 0 ? 0 : length),
                                                        mebo_png().lodepng_default_decompress_settings);
    if (error) {
        std::free(result);
        *out = nullptr;
        *out_length = 0;
        return (int)error;
    }
    return take_block(result, size, out, out_length);
}
