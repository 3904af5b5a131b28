#pragma once
// Copy and paste of notes, sound effects and music patterns for the
// editors. Sfx and patterns go to the clipboard as web text; pasting takes
// a cart read from such a text.
struct cbitmap;
struct vemox_cart;
struct sfx_note;

enum { CLIP_NONE = 0, CLIP_NOTES = 1, CLIP_SFX = 2, CLIP_PATTERNS = 3 };
// Note clipboard fields, one row per note; 255 marks an empty cell.
enum { NOTE_PITCH, NOTE_OCTAVE, NOTE_INSTRUMENT, NOTE_VOLUME, NOTE_EFFECT, NOTE_CUSTOM, NOTE_FIELDS };
constexpr int NOTE_EMPTY = 255;

// The selected cells (non-zero in the NOTE_FIELDS x 32 selection) of the
// notes onto the note clipboard, rows without one left out.
void do_copy_sfx(const sfx_note *notes, const cbitmap *selection);
// Sfx a..b onto the clipboard; with move they are marked to move at the
// next paste.
void do_copy_sfxes(vemox_cart *cart, vemox_cart *temp, int a, int b, int move);
// Patterns a..b onto the clipboard; with cut they are emptied.
void do_copy_patterns(vemox_cart *cart, vemox_cart *temp, int a, int b, int cut);
// The clipboard's sfx from index on (up to 63). After a marked move the
// marked sfx are cleared first and every pattern and instrument reference
// to them follows them.
void do_paste_sfxes(vemox_cart *from, vemox_cart *cart, int index);
// The clipboard's patterns from index on; each channel's sfx is found in
// the cart, else copied into an empty sfx, else the channel is turned off.
void do_paste_patterns(vemox_cart *from, vemox_cart *cart, int index);
// The note clipboard into the notes from row index on; empty cells leave
// the note's field as it is.
void do_paste_sfx(sfx_note *notes, sfx_note *spare, int index);
