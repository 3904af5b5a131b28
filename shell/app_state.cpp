/*
 * Holds the single definition of the shell's global state record, app.
 */
#include "shell/app_state.h"

app_state app;
