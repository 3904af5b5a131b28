/*
 * Packs a folder tree into a fresh zip archive with Unix permission bits. generate_zip_file opens
 * the archive truncated and calls add_to_zip_file. That function walks the folder recursively,
 * adding a folder entry or a deflated file entry for each name not starting with '.'. The archive
 * is then closed, which is when the file data is written. Errors from opening, adding or closing
 * end up as one message in the caller's buffer.
 */
#include "browser/export_zip.h"

#include <sys/stat.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/disk.h"
#include "framework/mem.h"
#include "framework/p_common.h"

namespace {

constexpr int BEST_COMPRESSION = 9;

// "game" and "game.exe" count as executable, and so does any name containing ".exe" anywhere;
// "data.pod" is plain.
bool looks_executable(const char *name) { return !std::strchr(name, '.') || std::strstr(name, ".exe"); }

// A negative index from a failed add fails here too, so callers can pass the add's result straight
// in.
bool set_mode(zip *archive, zip_int64_t index, uint32_t attributes) {
    return index >= 0 &&
           zip_file_set_external_attributes(archive, (zip_uint64_t)index, 0, ZIP_OPSYS_UNIX, attributes) == 0;
}

// 1 added, 0 unreadable (reported, left out), -1 refused by the archive.
int add_file(zip *archive, const std::string &path, const std::string &entry, const char *name) {
    cbuffer *content = mebo_load_file(path.c_str());
    if (!content) {
        std::printf("** export error: couldn't read: %s\n", path.c_str());
        return 0;
    }
    // The archive reads the data when it is closed, so it gets its own copy.
    void *data = std::malloc(content->size > 0 ? (size_t)content->size : 1);
    // An empty file still gets one byte, so a failed allocation can be told apart from an empty
    // file; nothing is copied then.
    if (data && content->size > 0) std::memcpy(data, content->data, (size_t)content->size);
    zip_uint64_t length = (zip_uint64_t)content->size;
    mebo_destroy_buffer(content);
    if (!data) return -1;
    // With the last argument 1, the source takes ownership of `data`, so from here on only the
    // source is freed on failure.
    zip_source_t *source = zip_source_buffer(archive, data, length, 1);
    if (!source) {
        std::free(data);
        return -1;
    }
    zip_int64_t index = zip_file_add(archive, entry.c_str(), source, 0);
    if (index < 0) {
        // A failed zip_file_add leaves the source with the caller, so it is freed here.
        zip_source_free(source);
        return -1;
    }
    if (zip_set_file_compression(archive, (zip_uint64_t)index, ZIP_CM_DEFLATE, BEST_COMPRESSION) != 0) return -1;
    return set_mode(archive, index, looks_executable(name) ? EXPORT_ZIP_EXECUTABLE : EXPORT_ZIP_PLAIN) ? 1 : -1;
}

}  // namespace

int add_to_zip_file(zip *archive, const char *folder, const char *prefix, int depth) {
    if (depth > EXPORT_ZIP_MAX_DEPTH) return 1;
    cfind find;
    int found = mebo_find_first(folder, "*", &find, MEBO_FIND_FOLDERS | MEBO_FIND_FILES);
    // A folder that cannot be listed gives -1.
    if (!find.dir) return -1;
    int result = 0;
    // The walk stops after the first failure, and later names are not visited.
    for (; found == 0 && result >= 0; found = mebo_find_next(&find)) {
        // Skips ".", ".." and every hidden name.
        if (find.name[0] == '.') continue;
        std::string path = std::string(folder) + "/" + find.name;
        std::string entry = std::string(prefix) + find.name;
        if (S_ISDIR(find.mode)) {
            entry += "/";
            if (!set_mode(archive, zip_dir_add(archive, entry.c_str(), 0), EXPORT_ZIP_FOLDER)) {
                result = -1;
                break;
            }
            // A folder at the depth limit is still added as an entry, but its contents are not.
            if (depth + 1 <= EXPORT_ZIP_MAX_DEPTH &&
                add_to_zip_file(archive, path.c_str(), entry.c_str(), depth + 1) < 0)
                result = -1;
        } else if (add_file(archive, path, entry, find.name) < 0) {
            result = -1;
        }
    }
    mebo_find_close(&find);
    return result;
}

int generate_zip_file(const char *path, const char *folder, const char *prefix, char *error, int size) {
    int code = 0;
    // ZIP_TRUNCATE empties any archive already at `path`, so each export starts fresh.
    zip *archive = zip_open(path, ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive) {
        zip_error_t reason;
        zip_error_init_with_code(&reason, code);
        std::snprintf(error, (size_t)size, "%s", zip_error_strerror(&reason));
        zip_error_fini(&reason);
        return -1;
    }
    // After a refused entry the archive keeps what was added before it.
    int added = add_to_zip_file(archive, folder, prefix, 0);
    // A platform folder always holds files; finding none means it could not
    // be read (and the archive would not even be written).
    if (added == 0 && zip_get_num_entries(archive, 0) == 0) added = -1;
    if (added < 0)
        std::snprintf(error, (size_t)size, "%s", zip_error_code_zip(zip_get_error(archive)) != ZIP_ER_OK
                                                     ? zip_strerror(archive)
                                                     : "a folder could not be read");
    if (zip_close(archive) != 0) {
        // A close failure replaces the message only when no earlier error was written, so the
        // first reason is kept. zip_discard then frees the archive without writing it.
        if (added >= 0) std::snprintf(error, (size_t)size, "%s", zip_strerror(archive));
        zip_discard(archive);
        return -1;
    }
    if (added < 0) return -1;
    return 0;
}
