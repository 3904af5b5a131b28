#pragma once
// The source preprocessor: rewrites the console's shorthand syntax ("?" for
// print, "!=", compound assignments such as a += 1, one-line if and while)
// into plain language text before it is compiled, line by line, keeping the
// number of lines so that error lines still point at the cart's own lines.
#include <cstddef>

// The most a line may grow to while it is rewritten, its NUL included.
constexpr size_t VEMOX_PRE_LINE_SIZE = 131072;
// The size of the destination the runner passes.
constexpr size_t VEMOX_PRE_OUT_SIZE = 262144;

// Rewrites the source into dest (dest_size bytes, always NUL-terminated).
// Returns 0. Returns 1 when a line would grow past VEMOX_PRE_LINE_SIZE or the
// output past dest: the line is passed on as far as it was rewritten (or the
// output stops where it would not fit) and vemox_preprocess_error() tells
// which line; the program must then not be compiled.
int vemox_preprocess(const char *source, char *dest, size_t dest_size);

// The message of the last failed vemox_preprocess, or "".
const char *vemox_preprocess_error();

// The first occurrence of pattern in text whose bytes all have a zero byte in
// mask (which runs parallel to text), or null.
const char *pstrstr(const char *text, const char *pattern, const char *mask);
