#pragma once
// Zip archives of the exported platform folders, made anew on every export.
// Entries carry Unix modes: files 0775 when they look executable (no '.' in
// the name, or ".exe"), else 0644; folders 0775 with the DOS folder bit.
#include <cstdint>

struct zip;

constexpr uint32_t EXPORT_ZIP_EXECUTABLE = 0x81FD0000u;
constexpr uint32_t EXPORT_ZIP_PLAIN = 0x81A40000u;
constexpr uint32_t EXPORT_ZIP_FOLDER = 0x01FD0010u;
// Folders deeper than this are not followed.
constexpr int EXPORT_ZIP_MAX_DEPTH = 32;

// Adds the folder's tree under `prefix` (ending with '/'): 1 when depth is
// above the limit, -1 when the archive refused an entry or a folder could
// not be listed, else 0. Unreadable files are reported and left out.
int add_to_zip_file(zip *archive, const char *folder, const char *prefix, int depth);
// Writes the archive at `path` afresh from the folder's tree: 0, or -1 with
// the reason in `error` (size bytes) when it could not be made.
int generate_zip_file(const char *path, const char *folder, const char *prefix, char *error, int size);
