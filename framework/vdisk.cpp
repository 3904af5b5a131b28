/*
 * Keeps a fixed table of in-memory files, known only by file name plus extension. mebo_fopen_vdisk
 * builds the key, lets the hook run, then rewinds or empties a matching file, or adds a new one
 * for writing. vdisk_file_owned tells whether a file is in the table, and vdisk_clear closes all
 * of them.
 */
#include "framework/vdisk.h"

#include <cstring>

static cfile *vdisk_file[VDISK_MAX_FILES];
int vdisk_files = 0;

void (*vdisk_lookup_hook)(const char *key) = nullptr;

// The folder is dropped, so "a/x.txt" and "b/x.txt" give the same key.
bool vdisk_key(const char *path, char key[VDISK_MAX_NAME + 1]) {
    char name[MEBO_PATH_MAX], extension[MEBO_PATH_MAX];
    mebo_split_filename(path, nullptr, name, extension);
    size_t name_length = std::strlen(name), extension_length = std::strlen(extension);
    // A key that does not fit the name field would alias a shorter one.
    if (name_length + extension_length > (size_t)VDISK_MAX_NAME) return false;
    std::memcpy(key, name, name_length);
    std::memcpy(key + name_length, extension, extension_length + 1);
    return key[0] != 0;
}

cfile *mebo_fopen_vdisk(const char *path, const char *mode) {
    if (!path || !mode) return nullptr;
    char key[VDISK_MAX_NAME + 1];
    if (!vdisk_key(path, key)) return nullptr;
    // Runs before the search, so the hook can create the file that is about to be looked for.
    if (vdisk_lookup_hook) vdisk_lookup_hook(key);

    for (int i = 0; i < vdisk_files; i++) {
        cfile *f = vdisk_file[i];
        if (std::strcmp(f->name, key) != 0) continue;
        if (mode[0] == 'r') {
            f->position = 0;
            return f;
        }
        if (mode[0] == 'w') {
            f->size = 0;
            f->position = 0;
            return f;
        }
        // A known name opened with a mode that is neither 'r' nor 'w' gets null.
        return nullptr;
    }
    if (mode[0] != 'w' || vdisk_files >= VDISK_MAX_FILES) return nullptr;
    cbuffer *f = mebo_create_buffer(4);
    if (!f) return nullptr;
    f->vdisk = 1;
    // Copies the whole key buffer, terminator included.
    std::memcpy(f->name, key, sizeof key);
    vdisk_file[vdisk_files++] = f;
    return f;
}

int vdisk_file_owned(cfile *f) {
    if (!f) return 0;
    for (int i = 0; i < vdisk_files; i++)
        if (vdisk_file[i] == f) return 1;
    return 0;
}

void vdisk_clear() {
    int count = vdisk_files;
    vdisk_files = 0;  // closing checks the table, so empty it first
    for (int i = 0; i < count; i++) {
        mebo_fclose(vdisk_file[i]);
        vdisk_file[i] = nullptr;
    }
}
