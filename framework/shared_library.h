#pragma once
// Shared libraries the framework opens at run time, when first needed, so
// that a run which needs none of them does not pay for loading them.

// Opens the library (kept open until exit). One that cannot be opened is a
// fatal error: the message goes to the output and the log, and the program
// exits with status 1.
void *mebo_open_shared_library(const char *name);
// The address of one of its symbols; one it lacks is a fatal error as above.
void *mebo_shared_library_symbol(void *library, const char *name, const char *symbol);
