#pragma once
// The shell's state record (defined with the console, which reads it) and
// the message bar.
#include "console/app.h"

// Shows the text in the message bar from now for ms + 400 milliseconds.
void show_message(const char *text, int ms);
