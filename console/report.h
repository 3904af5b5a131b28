#pragma once
// Error reports: what the console prints for compile and runtime errors of
// the script language, the traceback, and the lines of a program text.
struct lua_State;

// The text to print for a compile error message, or null when there is
// nothing more to print (the program ended inside an open construct). An
// unclosed block is named with its position when asked.
const char *extract_syntax_error(const char *message, int with_position);
// Prints what a runtime error message adds to the report: its reason, with
// the position it was raised at taken off and the name the cart called
// where the header's wrappers raised it. True when that included the text
// of the failed assertion.
bool extract_runtime_error(const char *message);
// The reason of a runtime error as the report prints it: the message's, then
// the text of the last failed assertion unless that was the message itself,
// each as it reads without a position.
void print_runtime_error_reason(const char *message);
// Prints up to ten call-stack lines of the state as code-tab positions,
// those in the cart's code only.
void print_traceback(lua_State *L);
// Prints a line of the report of an error that stopped a program, broken
// at spaces where it is wider than the page. For the cart the line also
// goes to standard error, which a player started from a terminal or a
// script shows (a run without a window prints it to standard output
// already), and to the log, where it stays after the player ends.
void error_report_line(const char *text, int colour, bool cart);

// Line n (from 1) of a text, after flattening its includes when asked;
// "<eof>" past its end. Valid until the next call.
const char *get_nth_line_ex(const char *text, int n, int flatten);
const char *get_nth_line(const char *text, int n);
const char *get_nth_line_raw(const char *text, int n);

// Moves the current code tab's cursor to a line (from 1) of a tab.
void navigate_to_error_line(int line, int tab);

// Where a runtime error was raised, for a line of the compiled program
// (from 1): "runtime error line %d tab %d" and the code line, and the code
// tab's cursor moved there. Nothing for a line outside the cart's code (the
// header's in front of it, the main loop's behind it).
void print_runtime_error_position(int chunk_line);
// The line of the compiled program to report for an error raised at a line
// of it: that line when it is in the cart's code, else the line of the
// innermost call of the state that is (the cart's call of a wrapper of the
// header that raised), else 0.
int cart_error_line(lua_State *L, int chunk_line);
