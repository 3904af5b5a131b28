#pragma once
#include <cstddef>
#include <string>

// Escaping between the console's one-byte character set and UTF-8.
//
// Inside the system text is held one byte per glyph; bytes 1-31 (but tab,
// line feed and carriage return), 127 and 128-255 are the console's own
// glyphs. Wherever text leaves the system it is written as UTF-8, and it is
// turned back into console bytes when read.

// The most UTF-8 bytes one console byte escapes to.
constexpr int GLYPH_ESCAPED_MAX = 7;

// Writes the UTF-8 form of the NUL-terminated console text, letters A-Z as
// ASCII. out must hold 7 bytes per input byte plus one; with a null out a
// block of that size is allocated with mebo_malloc and the caller frees it
// (null when the text is too long to allocate for).
char *convert_glyphs_to_escaped(const char *text, char *out);

// As convert_glyphs_to_escaped; with keep_letters 0 the bytes 65-90 are
// written in their alternative form (italic small letters).
char *convert_glyphs_to_escaped_ex(const char *text, char *out, int keep_letters);

// Turns NUL-terminated UTF-8 text back into console bytes; sequences that are
// not console glyphs pass through byte by byte and carriage returns are
// dropped. The result is never longer than the input: out must hold the
// input length plus one; with a null out a block of that size is allocated
// with mebo_malloc and the caller frees it.
char *convert_escaped_to_glyphs(const char *text, char *out);

// Writes the UTF-8 form of the n console bytes at text (a zero byte among
// them writes nothing) to out, which must hold 7 bytes per byte; returns
// the bytes written, with no NUL after them. Each byte converts on its own,
// so a long text converts piece by piece to what it converts to whole.
int glyph_escape_span(const char *text, int n, char *out, int keep_letters);

// Bounded forms of the two conversions: they write at most out_size bytes
// including the terminating NUL, never cut a glyph's sequence in two, and
// return the number of bytes written before the NUL. out_size must be at
// least 1.
int glyph_escape_bounded(const char *text, char *out, int out_size, int keep_letters);
int glyph_unescape_bounded(const char *text, char *out, int out_size);

// The length of the longest start of the UTF-8 text (length bytes) that
// holds at most `most` bytes and ends between two glyphs: never inside a
// character, nor between a character and the variation selector after it.
size_t glyph_escaped_cut(const char *text, size_t length, size_t most);

// True for a code point a terminal must not get raw: it acts on it, or it
// reorders or breaks the lines shown. These are the C0 controls but tab and
// line feed, DEL, the C1 controls (U+0080-U+009F), the bidirectional
// embeddings, overrides and isolates (U+202A-U+202E, U+2066-U+2069), the
// line and paragraph separators (U+2028, U+2029) and U+FEFF.
bool glyph_unsafe_for_terminal(char32_t point);

// Appends text bound for a terminal or log.txt, whether console bytes or
// the host's UTF-8, in a form no terminal acts on: well-formed UTF-8 passes
// as it is, but for the code points above; every other byte (ESC, BEL,
// DEL, a lone 0x9B, each byte of U+202E...) is written as its console
// glyph, as printh writes it, and a carriage return as the two characters
// \r. Tab and line feed stay. Text it wrote passes through it again
// unchanged.
void glyph_escape_terminal(const char *text, size_t length, std::string *out);
// The same into a host buffer: false when it could not grow.
struct host_buffer;
bool glyph_escape_terminal(const char *text, size_t length, host_buffer *out);
