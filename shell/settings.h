#pragma once
// The shell's settings: its section of config.txt and its command-line
// options.
struct cfile;

// One config.txt line that the framework does not know.
void vemox_load_config(const char *line);
// Appends the shell's section to config.txt.
void vemox_save_config(cfile *f);
// Tells the framework the shell's option names, so that its pass over the
// command line reads the same words as the shell's; before mebo_init.
void vemox_install_options();
// Reads the shell's command-line options and the cart path; one line on
// standard error for each word left out, unless `tell` is off.
void process_arguments(int argc, char **argv, bool tell = true);
// Says the words left out and takes the cart and an export's request, and
// nothing else: at start-up, before the settings are read and the window
// opens, so that a start that cannot open one still says them.
void tell_command_words(int argc, char **argv);
