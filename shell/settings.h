#pragma once
// The shell's settings: its section of config.txt and its command-line
// options.
struct cfile;

// One config.txt line that the framework does not know.
void vemox_load_config(const char *line);
// Appends the shell's section to config.txt.
void vemox_save_config(cfile *f);
// Reads the shell's command-line options and the cart path.
void process_arguments(int argc, char **argv);
