#pragma once
// "#include" handling. The player refuses "#include " lines: every program
// text passes through vemox_flatten_includes before it is counted and
// compiled, and a program with such a line does not run; it is reported as
// a syntax error is. The records of
// included files stay empty; the error-line mapping reads them.
#include <cstddef>

// The size of the buffer a program text is flattened into.
constexpr size_t VEMOX_FLATTEN_SIZE = 0x40000;

// What a refused "#include " line is reported as.
constexpr char VEMOX_INCLUDE_REFUSED[] = "can not #include";

// Copies the text into out (out_size bytes, always NUL-terminated) line by
// line, at most 65,536 lines. Returns 0 on success; 1 at a line that begins,
// after spaces and tabs, with "#include " (out holds the lines before it),
// which the caller reports; 2 when the text does not fit in out (out holds
// the whole lines that fit).
int vemox_flatten_includes(const char *text, char *out, size_t out_size);
// The same, printing VEMOX_INCLUDE_REFUSED on the console at such a line.
int vemox_flatten_includes_or_say(const char *text, char *out, size_t out_size);

// The included files of the last flattening: their count, and the first line,
// last line and name of record j (0 and null outside the records).
int last_included_files();
int included_start(int j);
int included_end(int j);
const char *included_name(int j);

// Code tab n of a code text whose tabs are separated by "\n-->8\n": its start
// and, in length, its length; null when the text has fewer tabs.
const char *find_tab_content(const char *code, int n, int *length);
