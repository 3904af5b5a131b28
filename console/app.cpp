/*
 * Defines the one shell state record that the console and shell share.
 */
#include "console/app.h"

app_state app;
