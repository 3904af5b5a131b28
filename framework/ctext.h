#pragma once
// The framework's editable text: a byte string in the console character set
// with a cursor, a selection, a view offset, a search field and an undo
// history of patches. The gui element that shows one is the text field
// (framework/ctext_field.h).
#include "framework/mem.h"
#include "framework/undo.h"

struct guie;
struct cpod;
struct cbitmap;
struct ctext;

// Draws a buffer into a rectangle of a bitmap (a text field's drawing).
typedef void (*ctext_draw_func)(cbitmap *bitmap, int x, int y, int width, int height, ctext *text);

constexpr int CTEXT_SEARCH_SIZE = 256;  // the search text and its NUL
// An undo state ends with six int32s: cursor, selection start and end,
// scroll x and y, preferred column.
constexpr int CTEXT_UNDO_TAIL_SIZE = 24;
// How far below the top of the view a found line or match is put.
constexpr int CTEXT_FOUND_LINE_OFFSET = 52;

struct ctext {
    char *text;            // NUL-terminated, console character set
    cbuffer *owned;        // the buffer holding the text when it is ours
    int capacity;          // the largest text length
    int search_open;       // the search field takes the keys
    int search_by_line;    // 0: find text; 1: go to a line number
    char search_text[CTEXT_SEARCH_SIZE];
    int search_highlight;  // set when a search starts, cleared by clicks and cursor keys
    int search_cursor;     // insertion point in search_text
    guie *gui_element;     // the element showing the buffer, or null
    cpod *font;            // null: the framework's default font
    ctext_draw_func draw_callback;
    int char_width, line_height, tab_width;  // pixels
    int scroll_x, scroll_y;                  // pixel offset of the view
    int cursor_colour;
    int case_flag;  // 0: pasting lowers A-Z and copying writes their alternative form
    int cursor;
    int selection_start, selection_end;  // either order; equal means none
    int preferred_column;                // what up and down movements aim for
    int backup_line_count;               // newlines before the cursor at the last line-change backup
    cundostack *undo_stack;
    int selecting_word;  // set by a double press: drags leave the word selected until release
};

// With storage the text lives there (not owned; it must hold capacity + 1
// bytes and a NUL-terminated text); with null an owned buffer of capacity + 1
// zero bytes is made. The first undo state is recorded.
ctext *mebo_create_ctext(char *storage, int capacity);
void mebo_destroy_ctext(ctext *ct);

// Undo states. mebo_backup_ctext records a state only when the text changed;
// _allow_view also when only the cursor or view changed;
// _if_editing_newline only when the cursor's line number changed since the
// last such backup, so characters typed on one line share one undo step.
void mebo_backup_ctext(ctext *ct);
void mebo_backup_ctext_allow_view(ctext *ct);
void mebo_backup_ctext_if_editing_newline(ctext *ct);
// Puts a recorded state back; null changes nothing.
void restore_undo_ctext_state(cbuffer *state, ctext *ct);
// Ctrl+Z and Ctrl+Y: records the present state, then steps back (forward)
// and puts the state there back. 1 when a step was taken.
int ctext_undo(ctext *ct);
int ctext_redo(ctext *ct);

// Lines and positions.
int ctext_get_line_number_for_pos(const char *text, int position);
int ctext_get_pos_for_line_number(const char *text, int line);
int get_cpos_x(const ctext *ct);
// The cursor's pixel position from the text origin; (0, 0) when the text
// ends before the cursor.
void mebo_get_ctextfield_cursor_pos(const ctext *ct, int *x, int *y);
// The character under a point in text coordinates (pixels).
int mebo_get_ctextfield_pos_for_cursor(const ctext *ct, int px, int py);
// Scrolls the view of the buffer's gui element to the cursor; nothing
// without an element. Offset 0 scrolls just enough to show the cursor; a
// non-zero offset puts the cursor's line that many pixels below the top.
void ctext_bound_scrolling_to_cursor(ctext *ct, int offset);
// The same rule for a view of the given size.
void ctext_scroll_view_to_cursor(ctext *ct, int offset, int view_width, int view_height);

// Editing. Every operation keeps the text NUL-terminated and within
// capacity; an insertion that would not fit does nothing (result 0).
int ctext_insert_character(ctext *ct, int ch);
int ctext_insert_text_ex(ctext *ct, const char *text, int position, int move_cursor);
int ctext_insert_text(ctext *ct, const char *text, int position);
void ctext_remove_text(ctext *ct, int position, int n);
void ctextfield_delete_selected(ctext *ct);
// Copies the selection to the clipboard as UTF-8 (letters by the case flag);
// with early set only offers it (the platform hook, empty here).
void ctextfield_copy(ctext *ct, int early);
// When the clipboard holds text, inserts it at the cursor (ctext_paste_text).
void ctextfield_paste(ctext *ct);
// The selected characters escaped to UTF-8 by the case flag, as a tracked
// block the caller frees.
char *ctext_copy_selection(const ctext *ct);
// Inserts UTF-8 text at the cursor as a paste does: letters lowered when the
// case flag is 0, then un-escaped; the state before is recorded.
void ctext_paste_text(ctext *ct, const char *utf8);
void ctext_duplicate_line(ctext *ct);
void ctext_move_line(ctext *ct, int direction);
void toggle_block_comment(ctext *ct);
void ctext_select_from_double_click(ctext *ct, int position);

// Character classes for word movement: 1 lower-case letters, digits and
// '_'; 2 punctuation; 3 codes 128 and above; 0 everything else.
int get_char_cat(int ch);
// How far the cursor moves left (direction -1) or right (+1); with by_word
// (Ctrl held) over a run of characters of one class.
int calculate_skip_steps(const ctext *ct, int direction, int by_word);

// The keys of one key message to a text field: the typed code it carries
// and the key states the field reads (a state is 1 while its key is newly
// pressed or repeating).
struct ctext_keys {
    int code;   // typed character code; 0 when none
    int ctrl;   // Ctrl or the system key held
    int shift, alt;
    int home, end, left, right, up, down, page_up, page_down, del;
};

// One key message to a text field showing the buffer in a view of the given
// pixel size: the search field's keys while it is open, else the editing
// and movement keys; then the view follows a moved cursor.
void ctext_handle_key(ctext *ct, const ctext_keys *keys, int view_width, int view_height);

// Pointer messages of a text field, numbered as the gui numbers them.
enum ctext_pointer_message {
    CTEXT_PRESS = 4,
    CTEXT_DRAG = 5,
    CTEXT_RELEASE = 6,
    CTEXT_DOUBLE_PRESS = 11,
    CTEXT_CLICK = 12,
    CTEXT_WHEEL = 16,
};

// One pointer message to a text field: (px, py) is the pointer in text
// coordinates (pointer - field position + scroll); for the wheel py is the
// wheel's vertical total. The view follows a moved cursor.
void ctext_handle_pointer(ctext *ct, int message, int px, int py, int shift, int view_width, int view_height);

// Searching.
void ctext_search_for_string(ctext *ct, int direction);
void ctext_search_for_line(ctext *ct);
void ctext_search_for_bookmark(ctext *ct, int direction);
