#pragma once
// Clipboard and web text codes: sound effects and music patterns ("[sfx]"),
// pictures ("[gfx]") and whole cart files ("[cart]") as bracketed
// hexadecimal text.
struct cbitmap;
struct vemox_cart;

// Room a caller gives a writer's buffer, NUL included. The writers never
// write more: counts are limited to 64 sfx or patterns, and a picture code
// to sides of at most 255.
constexpr int BBS_CODE_SIZE = 0x10000;
// Largest file turned into a cart code.
constexpr int BBS_CART_FILE_MAX = 1048576;

// Writers. With a buffer they write the code into it; with none they hand
// it to the clipboard (flag 0) or to the pre-emptive clipboard (flag set,
// which takes nothing in these builds). They return the code's length, or
// -1 when there is nothing they can write (a picture that is not 8-bit or
// whose sides lie outside 0..255, no memory).
//   sfx 0 .. n-1 with pattern count 0
int convert_sfxes_to_bbs_code(const vemox_cart *cart, int n, char *buffer, int flag);
//   patterns 0 .. n-1 with every sfx they play or use as an instrument
int convert_patterns_to_bbs_code(const vemox_cart *cart, int n, char *buffer, int flag);
//   one digit per pixel (pixel & 15)
int convert_bmp_to_bbs_code(const cbitmap *b, char *buffer, int flag);

// Readers. Digits missing at the end of the text, or not hexadecimal, read
// as 0; nothing is read past the text's end.
// An sfx code as a new cart: the sfx blocks in sfx memory, the patterns
// from pattern 0 on (those beyond 64 are dropped), gff[0] = 64 when there
// are patterns (else the sfx count) and gff[1] = the pattern count. Null
// without "[sfx]".
vemox_cart *convert_bbs_code_to_song(const char *text);
// A picture code as a new 8-bit bitmap; the digits fill it row by row up to
// a '[' or the text's end, and digits beyond its last pixel are ignored.
// Null without "[gfx]" or for an empty size (a side of 0).
cbitmap *convert_bbs_code_to_bmp(const char *text);

// Writes "[cart]", two digits per byte of the source file (at most
// BBS_CART_FILE_MAX bytes), "[/cart]" to the target: 0; 1 when the source
// cannot be opened; 2 when the target cannot be created; 3 when a write
// failed.
int convert_binary_file_to_hex(const char *source, const char *target);
// Writes the bytes of a cart code (after its first six characters) to the
// target: 0, or 1 when it cannot be created or written.
int convert_hex_to_binary_file(const char *text, const char *target);
