#pragma once
// The virtual disk: named memory files that reads of missing disk files
// fall back to. Named by file name and extension; the folder is ignored.
#include "framework/disk.h"

constexpr int VDISK_MAX_FILES = 512;
constexpr int VDISK_MAX_NAME = 63;

extern int vdisk_files;

// "r...": the named file rewound, or null. "w...": the named file emptied,
// or a new one. Null for other modes, a full table or a name over
// VDISK_MAX_NAME characters.
cfile *mebo_fopen_vdisk(const char *path, const char *mode);
int vdisk_file_owned(cfile *f);
// Frees every virtual-disk file (for tests that need a fresh table).
void vdisk_clear();
