#pragma once
// Shared libraries the framework opens at run time, when first needed, so
// that a run which needs none of them does not pay for loading them.

// Opens the library (kept open until exit). One that cannot be opened is a
// fatal error: the message goes to the output and the log, and the program
// exits with status 1.
void *mebo_open_shared_library(const char *name);
// The same, but null for a library that cannot be opened: for an opening
// made ahead of need, whose failure is told by the call that needs it.
void *mebo_try_open_shared_library(const char *name);
// The address of one of its symbols; one it lacks is a fatal error as above.
void *mebo_shared_library_symbol(void *library, const char *name, const char *symbol);

// When set, called with the library's name on the thread that opens it,
// before it is opened (a test's count of who loads what). Unset: nothing.
extern void (*mebo_shared_library_hook)(const char *name);
