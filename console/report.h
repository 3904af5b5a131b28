#pragma once
// Error reports: what the console prints for compile and runtime errors of
// the script language, the traceback, and the lines of a program text.
struct lua_State;

// The text to print for a compile error message, or null when there is
// nothing more to print (the program ended inside an open construct). An
// unclosed block is named with its position when asked.
const char *extract_syntax_error(const char *message, int with_position);
// Prints what a runtime error message adds to the report; true when that
// included the text of the failed assertion.
bool extract_runtime_error(const char *message);
// Prints up to ten call-stack lines of the state as code-tab positions.
void print_traceback(lua_State *L);

// Line n (from 1) of a text, after flattening its includes when asked;
// "<eof>" past its end. Valid until the next call.
const char *get_nth_line_ex(const char *text, int n, int flatten);
const char *get_nth_line(const char *text, int n);
const char *get_nth_line_raw(const char *text, int n);

// Moves the current code tab's cursor to a line (from 1) of a tab.
void navigate_to_error_line(int line, int tab);

// Where a runtime error was raised, for a line of the compiled program
// (from 1): "runtime error line %d tab %d" and the code line, and the code
// tab's cursor moved there. Lines 1 and 2 are the header's: nothing.
void print_runtime_error_position(int chunk_line);
