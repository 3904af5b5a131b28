#pragma once
// The prompt's config command: shows or changes a few of the application's
// settings, which config.txt keeps.

// argument: the text after "config " (empty when none).
void run_config(const char *argument);
