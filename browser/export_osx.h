#pragma once
// The macOS side of an exported package: the framework folder the runtime
// carries as a pod of named files, and the bundle's property list.
struct cfile;

// Writes the framework pod's files under `folder` (ending with '/') three
// times: at its top (without code signatures), in Versions/A and in
// Versions/Current. Each item is named "./" and its path below the
// framework; an empty item is a folder. Names that would leave the folder
// are refused. 0 when every file was written, else the number of failures
// (each printed).
int save_osx_framework(const char *folder, cfile *framework_pod);
// Writes the bundle's Info.plist for the program `name`: 0, or 1 when the
// file could not be written.
int create_plist_file(const char *path, const char *name);
