#pragma once
// The virtual disk: named memory files that reads of missing disk files
// fall back to. Named by file name and extension; the folder is ignored.
#include "framework/disk.h"

constexpr int VDISK_MAX_FILES = 512;
constexpr int VDISK_MAX_NAME = 63;

extern int vdisk_files;
// Set while files are owed to the virtual disk, to be written when first
// looked for: called with the key of every name opened, before the lookup.
extern void (*vdisk_lookup_hook)(const char *key);

// The file name and extension of the path, which files are known by; false
// when they are empty or longer than VDISK_MAX_NAME.
bool vdisk_key(const char *path, char key[VDISK_MAX_NAME + 1]);

// "r...": the named file rewound, or null. "w...": the named file emptied,
// or a new one. Null for other modes, a full table or a name over
// VDISK_MAX_NAME characters.
cfile *mebo_fopen_vdisk(const char *path, const char *mode);
int vdisk_file_owned(cfile *f);
// Frees every virtual-disk file (for tests that need a fresh table).
void vdisk_clear();
