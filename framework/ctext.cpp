/*
 * Implements a multi-line text field over a NUL-terminated buffer of fixed capacity, held either
 * in the caller's storage or in a buffer the field owns. Editing calls change the text, the
 * cursor, the selection (selection_start is the anchor and selection_end follows the cursor) and
 * the scroll offsets. Before changing anything they push undo states that hold the text plus six
 * tail values, and undo and redo restore those states. ctext_handle_key and ctext_handle_pointer
 * turn key and mouse input into these calls. They send keys to the search field while it is open,
 * and finish by scrolling the view to a moved cursor and collapsing an empty selection onto the
 * cursor. Layout uses fixed-width pixels: bytes 128 and above take two character widths, and tabs
 * go to stops.
 */
#include "framework/ctext.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "framework/glyph_escape.h"
#include "framework/gui.h"
#include "framework/sdl2.h"

static int text_length(const ctext *ct) {
    // The length comes from strlen every time, so the text must stay NUL-terminated.
    return (int)strlen(ct->text);
}

// Positions read from the record are kept inside the text before use.
static int clamp_position(const ctext *ct, int position) {
    // Example: with the text "abc", 7 becomes 3 and -1 becomes 0.
    return std::clamp(position, 0, text_length(ct));
}

static void collapse_selection(ctext *ct) {
    // Both ends move to the cursor, which removes the selection and makes the cursor the anchor
    // for the next Shift move.
    ct->selection_start = ct->selection_end = ct->cursor;
}

static bool has_selection(const ctext *ct) {
    return ct->selection_start != ct->selection_end;
}

// The ordered selection, clamped to the text.
static void ordered_selection(const ctext *ct, int *start, int *end) {
    // Either end may be the larger, because selection_end follows the cursor and can lie before
    // the anchor.
    int a = clamp_position(ct, ct->selection_start), b = clamp_position(ct, ct->selection_end);
    *start = std::min(a, b);
    *end = std::max(a, b);
}

// ---- undo states ----

static cbuffer *undo_state(const ctext *ct) {
    int length = text_length(ct);
    // The state is the text with its NUL, followed by CTEXT_UNDO_TAIL_SIZE bytes for the tail
    // values; restore_undo_ctext_state reads the tail from the end, so both must agree on this
    // layout.
    cbuffer *state = mebo_create_buffer(length + 1 + CTEXT_UNDO_TAIL_SIZE);
    if (!state)
        return nullptr;
    mebo_fwrite(ct->text, 1, length + 1, state);
    // The order matters: restore reads cursor, selection start, selection end, scroll x, scroll y
    // and preferred column in this order.
    const int tail[6] = {ct->cursor, ct->selection_start, ct->selection_end,
                         ct->scroll_x, ct->scroll_y,  ct->preferred_column};
    for (int v : tail)
        mebo_fwrite_int32(v, state);
    return state;
}

static void push_state(ctext *ct, int compare_length) {
    cbuffer *state = undo_state(ct);
    // A failed allocation drops this step without notice.
    if (state)
        mebo_push_undo_state(state, ct->undo_stack, compare_length);
}

void mebo_backup_ctext(ctext *ct) {
    // The compare length spans the text and its NUL; the other two backups pass 0.
    push_state(ct, text_length(ct) + 1);
}

void mebo_backup_ctext_allow_view(ctext *ct) {
    push_state(ct, 0);
}

void mebo_backup_ctext_if_editing_newline(ctext *ct) {
    int lines = ctext_get_line_number_for_pos(ct->text, ct->cursor);
    if (lines == ct->backup_line_count)
        return;
    push_state(ct, 0);
    ct->backup_line_count = lines;
}

void restore_undo_ctext_state(cbuffer *state, ctext *ct) {
    // A state smaller than the tail is ignored, and the field is left unchanged.
    if (!state || state->size < CTEXT_UNDO_TAIL_SIZE)
        return;
    int body = state->size - CTEXT_UNDO_TAIL_SIZE;
    const char *saved = (const char *)state->data;
    int length = 0;
    // The text stops at the first NUL, at the end of the text part, or at the field's capacity,
    // whichever comes first, so a state from a larger field is cut to fit.
    while (length < body && length < ct->capacity && saved[length])
        length++;
    memcpy(ct->text, saved, length);
    ct->text[length] = 0;
    int tail[6];
    memcpy(tail, state->data + body, sizeof tail);
    // Positions are clamped to the restored length; the scroll values and preferred column are
    // used as stored.
    ct->cursor = std::clamp(tail[0], 0, length);
    ct->selection_start = std::clamp(tail[1], 0, length);
    ct->selection_end = std::clamp(tail[2], 0, length);
    ct->scroll_x = tail[3];
    ct->scroll_y = tail[4];
    ct->preferred_column = tail[5];
}

// Both directions record the present text first, so that changes made since
// the last recorded state are kept as a step (and a redo after them finds
// nothing to redo instead of dropping them).
static int history_step(ctext *ct, cbuffer *(*step)(cundostack *)) {
    mebo_backup_ctext(ct);
    cbuffer *state = step(ct->undo_stack);
    restore_undo_ctext_state(state, ct);
    // Returns 1 when the stack gave a state to restore, 0 when there was nothing to undo or redo.
    return state != nullptr;
}

int ctext_undo(ctext *ct) {
    return history_step(ct, mebo_undo);
}

int ctext_redo(ctext *ct) {
    return history_step(ct, mebo_redo);
}

// ---- creation ----

ctext *mebo_create_ctext(char *storage, int capacity) {
    if (capacity < 0)
        return nullptr;
    ctext *ct = (ctext *)mebo_malloc(sizeof(ctext));
    if (!ct)
        return nullptr;
    ct->capacity = capacity;
    // With caller storage the text lives there; otherwise the field owns a buffer one byte larger
    // than the capacity, to hold the NUL.
    if (storage) {
        ct->text = storage;
    } else {
        ct->owned = mebo_create_buffer(capacity + 1);
        if (!ct->owned) {
            mebo_free(ct);
            return nullptr;
        }
        ct->text = (char *)ct->owned->data;
    }
    ct->undo_stack = mebo_create_undo_stack();
    if (!ct->undo_stack) {
        mebo_destroy_buffer(ct->owned);
        mebo_free(ct);
        return nullptr;
    }
    // The tail size is set before the first backup, which records the starting text as the bottom
    // undo state.
    ct->undo_stack->tail_size = CTEXT_UNDO_TAIL_SIZE;
    mebo_backup_ctext(ct);
    return ct;
}

void mebo_destroy_ctext(ctext *ct) {
    if (!ct)
        return;
    if (ct->owned)
        mebo_destroy_buffer(ct->owned);
    mebo_destroy_undo_stack(ct->undo_stack);
    mebo_free(ct);
}

// ---- lines and positions ----

int ctext_get_line_number_for_pos(const char *text, int position) {
    int lines = 0;
    // Counts the newlines before position and stops at the NUL, so a position past the end gives
    // the last line's number. Example: in "a\nb\nc", position 4 gives 2.
    for (int i = 0; i < position && text[i]; i++)
        if (text[i] == '\n')
            lines++;
    return lines;
}

int ctext_get_pos_for_line_number(const char *text, int line) {
    if (line <= 0)
        return 0;
    int found = 0;
    int i = 0;
    for (; text[i]; i++)
        if (text[i] == '\n' && ++found == line)
            return i + 1;
    return i;
}

static int line_start(const char *text, int position) {
    while (position > 0 && text[position - 1] != '\n')
        position--;
    return position;
}

// The index of the newline that ends the line, or the text length.
static int line_end(const char *text, int position) {
    while (text[position] && text[position] != '\n')
        position++;
    return position;
}

int get_cpos_x(const ctext *ct) {
    int cursor = clamp_position(ct, ct->cursor);
    // Counts bytes from the line start, so a tab and a double-width glyph each count as one
    // column.
    return cursor - line_start(ct->text, cursor);
}

// Pixel layout: glyphs of code 128 and above are twice as wide; a tab goes to
// the next stop; a newline starts the next row.
static void advance(const ctext *ct, unsigned char ch, int *x, int *y) {
    if (ch == '\n') {
        *x = 0;
        *y += ct->line_height;
    } else if (ch == '\t') {
        // Stops are at least 4 pixels apart. Example: with tab_width 16, a tab at x 20 goes to
        // (20/16+1)*16 = 32, and a tab at x 16 also goes to 32.
        int stop = std::max(ct->tab_width, 4);
        *x = (*x / stop + 1) * stop;
    } else {
        *x += ch >= 128 ? 2 * ct->char_width : ct->char_width;
    }
}

void mebo_get_ctextfield_cursor_pos(const ctext *ct, int *x, int *y) {
    *x = *y = 0;
    // A cursor outside the text gives (0, 0).
    if (ct->cursor < 0 || ct->cursor > text_length(ct))
        return;
    for (int i = 0; i < ct->cursor; i++)
        advance(ct, (unsigned char)ct->text[i], x, y);
}

int mebo_get_ctextfield_pos_for_cursor(const ctext *ct, int px, int py) {
    // A point at or above the top edge, or a zero line height, gives the start of the text.
    if (py <= 0 || ct->line_height == 0)
        return 0;
    int row = py / ct->line_height;
    int char_width = ct->char_width > 0 ? ct->char_width : 1;
    int column = px / char_width;
    int tab = ct->tab_width > 0 ? ct->tab_width : ct->char_width;
    const char *text = ct->text;
    int length = text_length(ct);
    // A row below the last line puts the position at the end of the text.
    if (row > ctext_get_line_number_for_pos(text, length))
        return length;  // no such row
    int start = ctext_get_pos_for_line_number(text, row);
    int best = start;
    int x = 0;
    // Walks the row and keeps the last index whose left edge, in character columns, is at or
    // before the clicked column; the newline or NUL that ends the row is included, so a click past
    // the line's end lands there. A tab adds tab_width pixels here instead of going to a stop.
    // Example: with char_width 8 and px 20 (column 2) on "abc", edges 0, 8, 16 and 24 give
    // start+2.
    for (int i = start;; i++) {
        if (x / char_width <= column)
            best = i;
        unsigned char ch = (unsigned char)text[i];
        if (ch == 0 || ch == '\n')
            break;
        x += ch == '\t' ? tab : ch >= 128 ? 2 * ct->char_width : ct->char_width;
    }
    return best;
}

void ctext_scroll_view_to_cursor(ctext *ct, int offset, int view_width, int view_height) {
    int x, y;
    mebo_get_ctextfield_cursor_pos(ct, &x, &y);
    // A non-zero offset puts the cursor's row that many pixels below the top of the view.
    if (offset)
        ct->scroll_y = y - offset;
    else
        ct->scroll_y = std::max(std::min(y, ct->scroll_y), y + ct->line_height - view_height);
    // Otherwise each axis scrolls the least amount needed to show the cursor: min pulls back when
    // the cursor is above or to the left, and max moves on when it is below or to the right.
    // Example: with line_height 10, view height 100, scroll_y 0 and cursor y 150, the result is
    // max(0, 150+10-100) = 60.
    ct->scroll_x = std::max(std::min(x, ct->scroll_x), x + ct->char_width - view_width);
    ct->scroll_y = std::max(ct->scroll_y, 0);
    ct->scroll_x = std::max(ct->scroll_x, 0);
}

void ctext_bound_scrolling_to_cursor(ctext *ct, int offset) {
    // The view size comes from the field's gui element; without one the scroll stays as it is.
    if (ct->gui_element)
        ctext_scroll_view_to_cursor(ct, offset, ct->gui_element->width, ct->gui_element->height);
}

// ---- editing ----

// Removes every carriage return from the text in place.
static void strip_carriage_returns(char *text) {
    char *out = text;
    for (char *p = text; *p; p++)
        if (*p != '\r')
            *out++ = *p;
    *out = 0;
}

int ctext_insert_character(ctext *ct, int ch) {
    // Only the low byte is kept. A full field, with length equal to capacity, refuses the
    // character and returns 0.
    ch &= 0xFF;
    int length = text_length(ct);
    if (ch == 0 || length >= ct->capacity)
        return 0;  // a NUL would cut the text
    // Printable non-space ASCII typed away from the text's start backs up only when the line
    // changed, so a typed word undoes as one step; spaces, control characters, high glyphs and
    // typing at position 0 push a full backup.
    if (ch >= 33 && ch <= 127 && ct->cursor != 0)
        mebo_backup_ctext_if_editing_newline(ct);
    else
        mebo_backup_ctext(ct);
    int cursor = clamp_position(ct, ct->cursor);
    // Moves the rest of the text, NUL included, one place right.
    memmove(ct->text + cursor + 1, ct->text + cursor, length - cursor + 1);
    ct->text[cursor] = (char)ch;
    ct->cursor = cursor + 1;
    // A selection is dropped here, not deleted; callers delete it first.
    collapse_selection(ct);
    return 1;
}

int ctext_insert_text_ex(ctext *ct, const char *text, int position, int move_cursor) {
    // No undo state is pushed here, so callers back up first.
    int length = text_length(ct);
    int added = 0;
    for (const char *p = text; *p; p++)
        if (*p != '\r')
            added++;
    // Carriage returns in the input are neither counted nor copied; when the rest does not fit,
    // nothing is inserted and 0 is returned, so an insertion is all or nothing.
    if (added > ct->capacity - length)
        return 0;
    position = std::clamp(position, 0, length);
    memmove(ct->text + position + added, ct->text + position, length - position + 1);
    char *out = ct->text + position;
    for (const char *p = text; *p; p++)
        if (*p != '\r')
            *out++ = *p;
    // Carriage returns already in the text (from a caller's storage) go too.
    strip_carriage_returns(ct->text);
    if (move_cursor) {
        // The cursor moves forward by the inserted count wherever the insertion point is, so
        // callers that insert away from the cursor pass move_cursor 0 and set the cursor
        // themselves.
        ct->cursor = std::min(clamp_position(ct, ct->cursor) + added, ct->capacity);
        ct->cursor = clamp_position(ct, ct->cursor);
        collapse_selection(ct);
    }
    return 1;
}

int ctext_insert_text(ctext *ct, const char *text, int position) {
    return ctext_insert_text_ex(ct, text, position, 1);
}

void ctext_remove_text(ctext *ct, int position, int n) {
    int length = text_length(ct);
    // A position outside the text, or a count of 0 or less, does nothing; a count reaching past
    // the end cuts the text at position. Example: "hello" with position 1 and n 10 leaves "h".
    // Cursor and selection are not adjusted.
    if (position < 0 || position >= length || n <= 0)
        return;
    if (n >= length - position)
        ct->text[position] = 0;
    else
        memmove(ct->text + position, ct->text + position + n, length - position - n + 1);
}

void ctextfield_delete_selected(ctext *ct) {
    // The line backup runs even without a selection; a full backup follows only when something is
    // removed.
    mebo_backup_ctext_if_editing_newline(ct);
    if (!has_selection(ct))
        return;
    mebo_backup_ctext(ct);
    int start, end;
    ordered_selection(ct, &start, &end);
    ctext_remove_text(ct, start, end - start);
    ct->selection_start = ct->selection_end = ct->cursor = start;
}

char *ctext_copy_selection(const ctext *ct) {
    int start, end;
    ordered_selection(ct, &start, &end);
    char *selected = (char *)mebo_malloc(end - start + 1);
    if (!selected)
        return nullptr;
    memcpy(selected, ct->text + start, end - start);
    // The escaped copy is returned to the caller, who frees it with mebo_free, as ctextfield_copy
    // does.
    char *escaped = convert_glyphs_to_escaped_ex(selected, nullptr, ct->case_flag);
    mebo_free(selected);
    return escaped;
}

void ctext_paste_text(ctext *ct, const char *utf8) {
    mebo_backup_ctext_allow_view(ct);
    int length = (int)strlen(utf8);
    char *text = (char *)mebo_malloc(length + 1);
    if (!text)
        return;
    for (int i = 0; i < length; i++) {
        char c = utf8[i];
        // With case_flag 0, uppercase ASCII letters become lowercase before escape sequences are
        // turned into glyphs.
        text[i] = ct->case_flag == 0 && c >= 'A' && c <= 'Z' ? (char)(c - 'A' + 'a') : c;
    }
    convert_escaped_to_glyphs(text, text);  // never longer than its input
    // If the converted text does not fit, nothing is inserted, although the undo state was already
    // pushed.
    ctext_insert_text_ex(ct, text, clamp_position(ct, ct->cursor), 1);
    mebo_free(text);
}

void ctextfield_copy(ctext *ct, int early) {
    char *escaped = ctext_copy_selection(ct);
    if (!escaped)
        return;
    // early selects the preemptive clipboard call instead of the normal one.
    if (early)
        mebo_set_clipboard_text_preemptive(escaped);
    else
        mebo_set_clipboard_text(escaped);
    mebo_free(escaped);
}

void ctextfield_paste(ctext *ct) {
    if (!mebo_has_clipboard_text())
        return;
    char *text = mebo_get_clipboard_text();
    if (!text)
        return;
    ctext_paste_text(ct, text);
    mebo_free(text);
}

void ctext_duplicate_line(ctext *ct) {
    mebo_backup_ctext_if_editing_newline(ct);
    int cursor = clamp_position(ct, ct->cursor);
    int start = line_start(ct->text, cursor);
    int n = line_end(ct->text, cursor) - start;
    // An empty line is not duplicated, though the line backup has already run.
    if (n == 0)
        return;
    mebo_backup_ctext(ct);
    char *copy = (char *)mebo_malloc(n + 2);
    if (!copy)
        return;
    memcpy(copy, ct->text + start, n);
    copy[n] = '\n';
    // The copy and a newline go in at the line's start, so the original ends up below; the cursor
    // moves by n + 1 to keep its column on that lower line. Example: "ab\ncd" with the cursor at 4
    // becomes "ab\ncd\ncd" with the cursor at 7.
    if (ctext_insert_text_ex(ct, copy, start, 0))
        ct->cursor = cursor + n + 1;
    mebo_free(copy);
}

void ctext_move_line(ctext *ct, int direction) {
    // The backup is pushed even when the line cannot move.
    mebo_backup_ctext(ct);
    char *text = ct->text;
    int cursor = clamp_position(ct, ct->cursor);
    int start = line_start(text, cursor);
    int end = line_end(text, cursor);
    // The two lines to exchange: upper [a, a_end) and lower [b, b_end), each
    // without its newline; the lower one may be the last and have none.
    int a, a_end, b, b_end;
    if (direction < 0) {
        // Moving up from the first line, or down from the last line (which has no newline after
        // it), does nothing.
        if (start == 0)
            return;
        a = line_start(text, start - 1);
        a_end = start - 1;
        b = start;
        b_end = end;
    } else {
        if (!text[end])
            return;
        a = start;
        a_end = end;
        b = end + 1;
        b_end = line_end(text, b);
    }
    if (b == b_end && !text[b_end])
        return;  // the empty line after a final newline stays where it is
    int upper = a_end - a, lower = b_end - b;
    char *swapped = (char *)mebo_malloc(upper + lower + 1);
    if (!swapped)
        return;
    memcpy(swapped, text + b, lower);
    swapped[lower] = '\n';
    memcpy(swapped + lower + 1, text + a, upper);
    // The two lines and the one newline between them fill the same span before and after, so the
    // swap is written back in place and the text's length does not change.
    memcpy(text + a, swapped, upper + lower + 1);
    mebo_free(swapped);
    // The cursor keeps its column in its line, which has moved.
    int column = cursor - start;
    // Example: in "ab\ncd", moving down with the cursor at 1 gives "cd\nab" and the cursor at 0 +
    // 2 + 1 + 1 = 4, column 1 of "ab". The selection is not moved.
    ct->cursor = direction < 0 ? a + column : a + lower + 1 + column;
}

// Moves a position for an insertion of n characters at q (n > 0) or a
// removal of -n characters at q (n < 0).
static void shift_position(int *p, int q, int n) {
    // Only positions strictly after q move, and on a removal they stop at q. Example: removing 2
    // at q 10 moves 11 to 10 and 15 to 13.
    if (n > 0 && *p > q)
        *p += n;
    else if (n < 0 && *p > q)
        *p = std::max(*p + n, q);
}

void toggle_block_comment(ctext *ct) {
    mebo_backup_ctext_if_editing_newline(ct);
    mebo_backup_ctext(ct);
    char *text = ct->text;
    int start, end;
    ordered_selection(ct, &start, &end);
    int first_line = ctext_get_line_number_for_pos(text, start);
    // The last line is the one holding end - 1, so a selection that ends at a line's start leaves
    // that line out.
    int last_line = start == end ? first_line : ctext_get_line_number_for_pos(text, end - 1);
    bool all_commented = true;
    // Markers are removed only when every line starts with "--"; otherwise "--" is added to every
    // line, including those already commented.
    for (int line = first_line; line <= last_line; line++) {
        int p = ctext_get_pos_for_line_number(text, line);
        if (strncmp(text + p, "--", 2) != 0)
            all_commented = false;
    }
    int lines = last_line - first_line + 1;
    // The room for all the markers is checked before any line changes, so a field without that
    // room is left as it is.
    if (!all_commented && text_length(ct) + 2 * lines > ct->capacity)
        return;
    // Last line first, so the starts of the lines above stay where they are.
    for (int line = last_line; line >= first_line; line--) {
        int q = ctext_get_pos_for_line_number(text, line);
        if (all_commented)
            ctext_remove_text(ct, q, 2);
        else
            ctext_insert_text_ex(ct, "--", q, 0);
        // The cursor and both selection ends shift with each marker, so they stay on the same
        // characters.
        for (int *p : {&ct->cursor, &ct->selection_start, &ct->selection_end})
            shift_position(p, q, all_commented ? -2 : 2);
    }
}

// Categories: 1 for lowercase letters, digits and underscore; 2 for the listed punctuation; 3 for
// bytes 128 and above; 0 for everything else, including spaces, control characters and uppercase
// letters.
int get_char_cat(int ch) {
    ch &= 0xFF;
    if ((ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_')
        return 1;
    if (ch >= 128)
        return 3;
    // The ch test is needed because strchr also finds the terminating NUL, which would make 0
    // match.
    if (ch && strchr("!@#$%^&*(){}[]<>:;.,~=+-/\\`'\"", ch))
        return 2;
    return 0;
}

void ctext_select_from_double_click(ctext *ct, int position) {
    // The search text and highlight are cleared, and the cursor does not move.
    ct->search_text[0] = 0;
    ct->search_highlight = 0;
    int length = text_length(ct);
    if (length == 0)
        return;
    // Clamped to the last character, so a click past the end selects the final word. Example: in
    // "foo bar", position 5 selects 4 to 7, "bar".
    position = std::clamp(position, 0, length - 1);
    int cat = get_char_cat((unsigned char)ct->text[position]);
    int start = position, end = position + 1;
    while (start > 0 && get_char_cat((unsigned char)ct->text[start - 1]) == cat)
        start--;
    while (end < length && get_char_cat((unsigned char)ct->text[end]) == cat)
        end++;
    ct->selection_start = start;
    ct->selection_end = end;
}

int calculate_skip_steps(const ctext *ct, int direction, int by_word) {
    int length = text_length(ct);
    int cursor = clamp_position(ct, ct->cursor);
    const unsigned char *text = (const unsigned char *)ct->text;
    // Without by_word the step is one character, or 0 at either end.
    if (!by_word) {
        if (direction < 0 && cursor > 0)
            return -1;
        if (direction > 0 && cursor < length)
            return 1;
        return 0;
    }
    if (direction > 0) {
        int i = cursor;
        // Forward skips category-0 characters, then the run that shares the next character's
        // category, and returns the distance. Example: in "ab  cd" from 2, it skips two spaces and
        // "cd", giving 4.
        while (i < length && get_char_cat(text[i]) == 0)
            i++;
        if (i < length) {
            int cat = get_char_cat(text[i]);
            while (i < length && get_char_cat(text[i]) == cat)
                i++;
        }
        return i - cursor;
    }
    if (direction < 0) {
        // Backward works the same way from the character before the cursor. Example: in "ab  cd"
        // from 6, the run "cd" ends before index 3, giving 4 - 6 = -2.
        int i = cursor - 1;
        while (i >= 0 && get_char_cat(text[i]) == 0)
            i--;
        if (i >= 0) {
            int cat = get_char_cat(text[i]);
            while (i >= 0 && get_char_cat(text[i]) == cat)
                i--;
        }
        return (i + 1) - cursor;
    }
    return 0;
}

// ---- searching ----

static void select_match(ctext *ct, int m, int length) {
    // The cursor sits at the start of the match, and when the field has a gui element, the view
    // puts its row CTEXT_FOUND_LINE_OFFSET pixels from the top.
    ct->cursor = ct->selection_start = m;
    ct->selection_end = m + length;
    ctext_bound_scrolling_to_cursor(ct, CTEXT_FOUND_LINE_OFFSET);
}

void ctext_search_for_string(ctext *ct, int direction) {
    // At most CTEXT_SEARCH_SIZE - 1 bytes are used, copied into a terminated needle.
    int length = (int)strnlen(ct->search_text, CTEXT_SEARCH_SIZE - 1);
    if (length == 0)
        return;
    ct->search_highlight = 1;
    char needle[CTEXT_SEARCH_SIZE];
    memcpy(needle, ct->search_text, length);
    needle[length] = 0;
    int first = -1, first_ahead = -1, last_behind = -1;
    bool selection = has_selection(ct);
    // Every match is visited, overlapping ones too, because each search restarts one byte after
    // the last hit.
    for (const char *hit = strstr(ct->text, needle); hit; hit = strstr(hit + 1, needle)) {
        int m = (int)(hit - ct->text);
        // With a selection, a match counts as ahead only from cursor + length on, so the match
        // just found and selected is passed over. Example: in "ab ab ab" with "ab" selected at 3,
        // forward goes to 6.
        bool ahead = (!selection && m > ct->cursor) || m >= ct->cursor + length;
        if (first < 0)
            first = m;
        if (ahead && first_ahead < 0)
            first_ahead = m;
        if (!ahead)
            last_behind = m;
    }
    // Forward takes the first match ahead and wraps to the first match in the text; backward takes
    // the last match not ahead, without wrapping, and that can be a match starting at the cursor.
    int m = direction > 0 ? (first_ahead >= 0 ? first_ahead : first) : last_behind;
    if (m >= 0)
        select_match(ct, m, length);
}

void ctext_search_for_line(ctext *ct) {
    int line;
    // Text that does not start with a number, or the number -1, leaves the cursor alone.
    if (sscanf(ct->search_text, "%d", &line) != 1 || line == -1)
        return;
    // Line numbers count from 1; 0, other negatives and a number past the last line put the cursor
    // at the end of the text.
    ct->cursor = line >= 1 ? ctext_get_pos_for_line_number(ct->text, line - 1) : text_length(ct);
    ctext_bound_scrolling_to_cursor(ct, CTEXT_FOUND_LINE_OFFSET);
}

void ctext_search_for_bookmark(ctext *ct, int direction) {
    // A definition counts when its keyword lies at least 2 characters before
    // the cursor, or beyond 2 characters after it.
    int cursor = clamp_position(ct, ct->cursor);
    // The tab-separated keyword is searched only when the spaced form gives no match in the wanted
    // direction.
    for (const char *keyword : {"function ", "function\t"}) {
        int found = -1;
        for (const char *hit = strstr(ct->text, keyword); hit; hit = strstr(hit + 1, keyword)) {
            int m = (int)(hit - ct->text);
            // Backward keeps the last qualifying hit; forward stops at the first one.
            if (direction < 0 && m <= cursor - 2)
                found = m;
            if (direction > 0 && m > cursor + 2) {
                found = m;
                break;
            }
        }
        if (found >= 0) {
            ct->cursor = found;
            return;
        }
    }
}

// ---- keys of a text field ----

static const int KEY_BACKSPACE = 8, KEY_TAB = 9, KEY_NEWLINE = 10, KEY_ENTER = 13, KEY_ESCAPE = 27, KEY_DEL = 127;

static int ctrl_letter(const ctext_keys *keys) {
    if (!keys->ctrl)
        return 0;
    int c = keys->code;
    // The letter is lowered, so Shift does not change which shortcut runs.
    return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
}

// Keys while the search field is open; it takes every key.
static void search_field_key(ctext *ct, const ctext_keys *keys) {
    char *search = ct->search_text;
    int length = (int)strnlen(search, CTEXT_SEARCH_SIZE - 1);
    // The field is terminated at its scanned length before any edit.
    search[length] = 0;
    int &at = ct->search_cursor;
    at = std::clamp(at, 0, length);
    int code = keys->code;
    if (ctrl_letter(keys) == 'v') {
        char *clip = mebo_get_clipboard_text();
        if (clip) {
            char *glyphs = convert_escaped_to_glyphs(clip, nullptr);
            if (glyphs) {
                // Ctrl+V replaces the whole search text with the clipboard, turned into glyphs and
                // cut to the field's size, and puts the search cursor at its end.
                snprintf(search, CTEXT_SEARCH_SIZE, "%s", glyphs);
                at = (int)strlen(search);
            }
            mebo_free(glyphs);
            mebo_free(clip);
        }
    } else if (code == KEY_ENTER || code == KEY_NEWLINE) {
        // Enter closes the field, then searches forward for the text or jumps to the typed line
        // number.
        ct->search_open = 0;
        if (ct->search_by_line)
            ctext_search_for_line(ct);
        else
            ctext_search_for_string(ct, 1);
    } else if (code == KEY_ESCAPE) {
        // Escape changes nothing here, and the field stays open.
        return;
    } else if (code == KEY_BACKSPACE || code == KEY_DEL) {
        if (at == 0)
            return;
        // Delete removes the character at the search cursor and Backspace the one before it; at
        // position 0 neither does anything. The move carries the NUL along.
        int removed = keys->del ? at : at - 1;
        if (removed < length) {
            memmove(search + removed, search + removed + 1, length - removed);
            at = removed;
        }
    } else if (keys->left) {
        at = std::max(at - 1, 0);
    } else if (keys->right) {
        at = std::min(at + 1, length);
    } else if (code >= 16 && code <= 255 && !keys->ctrl && at <= CTEXT_SEARCH_SIZE - 4) {
        // Characters pushed past the last place are lost.
        memmove(search + at + 1, search + at, CTEXT_SEARCH_SIZE - 2 - at);
        search[at] = (char)code;
        search[CTEXT_SEARCH_SIZE - 1] = 0;
        at++;
    }
}

static int last_line_number(const ctext *ct) {
    return ctext_get_line_number_for_pos(ct->text, text_length(ct));
}

// Up (negative) or down (positive) by n lines to the preferred column, or to
// the end of a shorter line; past the first line to the text's start, past
// the last to its end.
static void move_lines(ctext *ct, int n) {
    // A backup is pushed before every vertical move.
    mebo_backup_ctext(ct);
    int line = ctext_get_line_number_for_pos(ct->text, ct->cursor);
    int last = last_line_number(ct);
    if (n < 0 && line == 0) {
        ct->cursor = 0;
        return;
    }
    if (n > 0 && line == last) {
        ct->cursor = text_length(ct);
        return;
    }
    int target = std::clamp(line + n, 0, last);
    int start = ctext_get_pos_for_line_number(ct->text, target);
    int width = line_end(ct->text, start) - start;
    // Example: preferred column 10 on a target line "abc" puts the cursor after the c, at start +
    // 3.
    ct->cursor = start + std::clamp(ct->preferred_column, 0, width);
}

// Backspace and Delete: the selection when there is one, else the
// character before (Backspace) or at (Delete) the cursor. Backspace also
// scrolls back by what it removed.
static void delete_key(ctext *ct, int forward) {
    bool selected = has_selection(ct);
    ctextfield_delete_selected(ct);  // a line-change backup; a full one when something was selected
    if (selected)
        return;
    int cursor = clamp_position(ct, ct->cursor);
    if (forward) {
        ctext_remove_text(ct, cursor, 1);
        return;
    }
    if (cursor == 0)
        return;
    // Removing a newline scrolls back one row; removing any other character scrolls back one
    // character width.
    if (ct->text[cursor - 1] == '\n')
        ct->scroll_y = std::max(ct->scroll_y - ct->line_height, 0);
    else
        ct->scroll_x = std::max(ct->scroll_x - ct->char_width, 0);
    ctext_remove_text(ct, cursor - 1, 1);
    ct->cursor = cursor - 1;
    collapse_selection(ct);
}

// Tab with a selection: a tab in front of every selected line, or with Shift
// one leading space or tab fewer.
static void indent_selected_lines(ctext *ct, int outdent) {
    mebo_backup_ctext(ct);
    int start, end;
    ordered_selection(ct, &start, &end);
    int first = ctext_get_line_number_for_pos(ct->text, start);
    int last = ctext_get_line_number_for_pos(ct->text, end - 1);
    // Room for one tab per selected line is checked first, so nothing changes when they do not all
    // fit.
    if (!outdent && text_length(ct) + (last - first + 1) > ct->capacity)
        return;
    // Lines are edited from the last upward, so the starts of earlier lines do not move; end
    // follows every insertion or removal, while start moves only with the first line's.
    for (int line = last; line >= first; line--) {
        int q = ctext_get_pos_for_line_number(ct->text, line);
        if (!outdent) {
            ctext_insert_text_ex(ct, "\t", q, 0);
            end++;
            if (line == first)
                start++;
        } else if (ct->text[q] == ' ' || ct->text[q] == '\t') {
            ctext_remove_text(ct, q, 1);
            end--;
            // The start stays on its own line.
            if (line == first && start > q)
                start--;
        }
    }
    ct->selection_start = start;
    ct->selection_end = end;
    ct->cursor = start;
}

// Enter: a newline and the previous line's indentation; with Shift also an
// indented empty line and "end" below it, the cursor after that tab.
static void insert_newline(ctext *ct, int with_end) {
    ctextfield_delete_selected(ct);
    int cursor = clamp_position(ct, ct->cursor);
    int start = line_start(ct->text, cursor);
    // The new line copies the current line's leading spaces and tabs, but only those before the
    // cursor.
    int indent = start;
    while (indent < cursor && (ct->text[indent] == ' ' || ct->text[indent] == '\t'))
        indent++;
    std::string rest(ct->text + start, indent - start);
    std::string below = with_end ? "\t\n" + rest + "end" : "";
    int needed = 1 + (int)rest.size() + (int)below.size();
    // The room for every part is checked first, so Enter never inserts only some of them.
    if (needed > ct->capacity - text_length(ct))
        return;
    // The newline goes through ctext_insert_character, which, for code 10, pushes a full backup.
    ctext_insert_character(ct, KEY_NEWLINE);
    ctext_insert_text_ex(ct, rest.c_str(), ct->cursor, 1);
    if (with_end) {
        ctext_insert_text_ex(ct, below.c_str(), ct->cursor, 0);
        // Example: Shift+Enter at the end of "  if x then" gives "  if x then\n  \t\n  end", with
        // the cursor just after the tab.
        ct->cursor++;
        collapse_selection(ct);
    }
}

// Ctrl+F (text) and Ctrl+I or Ctrl+L (line number) open the search field
// empty, or close it when it is open.
static void toggle_search_field(ctext *ct, int by_line) {
    // While the field is open, any of these shortcuts closes it, whichever kind of search it is.
    if (ct->search_open) {
        ct->search_open = 0;
        return;
    }
    ct->search_open = 1;
    ct->search_by_line = by_line;
    ct->search_text[0] = 0;
    ct->search_cursor = 0;
    if (!by_line)
        ct->search_highlight = 1;
}

void ctext_handle_key(ctext *ct, const ctext_keys *keys, int view_width, int view_height) {
    int old_cursor = ct->cursor;
    int letter = ctrl_letter(keys);
    // With the search field open, only its toggle shortcuts act as editor keys; every other key
    // edits the search text.
    if (ct->search_open && (letter == 'f' || letter == 'i' || letter == 'l')) {
        toggle_search_field(ct, letter != 'f');
    } else if (ct->search_open) {
        search_field_key(ct, keys);
    } else {
        int old_line = ctext_get_line_number_for_pos(ct->text, ct->cursor);
        // A page is the number of rows that fit in the view, each row taken as at least 4 pixels.
        int page = view_height / std::max(ct->line_height, 4);
        bool navigated = false, moved_vertically = false;
        int length = text_length(ct);
        int cursor = clamp_position(ct, ct->cursor);
        if (keys->home) {
            // Home and End go to the line's start or end, or with Ctrl to the text's; when several
            // navigation keys are set together, the later checks win.
            ct->cursor = keys->ctrl ? 0 : line_start(ct->text, cursor);
            navigated = true;
        }
        if (keys->end) {
            ct->cursor = keys->ctrl ? length : line_end(ct->text, cursor);
            navigated = true;
        }
        // Alt with Left or Right moves nothing.
        if ((keys->left || keys->right) && !keys->alt) {
            ct->cursor = clamp_position(ct, ct->cursor);
            ct->cursor += calculate_skip_steps(ct, keys->left ? -1 : 1, keys->ctrl);
            navigated = true;
        }
        if (keys->up || keys->down || keys->page_up || keys->page_down) {
            int direction = keys->up || keys->page_up ? -1 : 1;
            // Alt+Up or Alt+Down jumps to the previous or next function keyword and puts its row
            // one line below the top of the view; Ctrl+Up or Ctrl+Down goes to the start or end of
            // the text.
            if ((keys->up || keys->down) && keys->alt) {
                ctext_search_for_bookmark(ct, direction);
                ctext_scroll_view_to_cursor(ct, ct->line_height, view_width, view_height);
            } else if ((keys->up || keys->down) && keys->ctrl) {
                ct->cursor = direction < 0 ? 0 : length;
            } else {
                move_lines(ct, direction * (keys->page_up || keys->page_down ? page : 1));
                moved_vertically = true;
            }
            navigated = true;
        }
        if (navigated) {
            // Shift extends the selection from its anchor, selection_start, to the new cursor;
            // without Shift the selection is dropped.
            if (keys->shift)
                ct->selection_end = ct->cursor;
            else
                collapse_selection(ct);
            ct->search_highlight = 0;
        }

        // A carriage return is treated as a newline.
        int code = keys->code == KEY_ENTER ? KEY_NEWLINE : keys->code;
        // Delete takes priority over every other key in this step.
        if (keys->del) {
            delete_key(ct, 1);
        } else if (letter) {
            switch (letter) {
            case '1': ctext_move_line(ct, -1); break;
            case '2': ctext_move_line(ct, 1); break;
            case 'a':
                ct->selection_start = 0;
                // Ctrl+A selects everything without moving the cursor.
                ct->selection_end = length;
                break;
            case 'd': ctext_duplicate_line(ct); break;
            case 'e': ct->cursor = line_end(ct->text, cursor); break;
            case 'w': ct->cursor = line_start(ct->text, cursor); break;
            case 'c': ctextfield_copy(ct, 0); break;
            case 'x':
                ctextfield_copy(ct, 0);
                ctextfield_delete_selected(ct);
                break;
            case 'v':
                ctextfield_delete_selected(ct);
                ctextfield_paste(ct);
                break;
            case 'z':
                if (keys->shift)
                    ctext_redo(ct);
                else
                    ctext_undo(ct);
                break;
            case 'y': ctext_redo(ct); break;
            case 'b': toggle_block_comment(ct); break;
            case 'f':
            case 'i':
            case 'l':
                toggle_search_field(ct, letter != 'f');
                break;
            case 'g':
                if (ct->search_text[0])
                    ctext_search_for_string(ct, 1);
                break;
            }
        } else if (code == KEY_BACKSPACE || code == KEY_DEL) {
            delete_key(ct, 0);
        } else if (code == KEY_TAB && has_selection(ct)) {
            indent_selected_lines(ct, keys->shift);
        } else if (code == KEY_NEWLINE) {
            insert_newline(ct, keys->shift);
        } else if (code == KEY_TAB || (code >= 16 && code <= 255)) {
            ctextfield_delete_selected(ct);
            // The typed character replaces the selection; the cursor test here and the length test
            // in ctext_insert_character both keep the text within capacity.
            if (ct->cursor < ct->capacity)
                ctext_insert_character(ct, code);
        }
        bool line_changed = ctext_get_line_number_for_pos(ct->text, ct->cursor) != old_line;
        // The preferred column is kept when a vertical move changed the line, so passing through a
        // short line keeps the wider column. Example: with preferred 10, Down onto "abc" lands at
        // column 3 and keeps 10, so the next Down onto a long line returns to column 10.
        if (!(moved_vertically && line_changed))
            ct->preferred_column = get_cpos_x(ct);
    }
    if (ct->cursor != old_cursor)
        ctext_scroll_view_to_cursor(ct, 0, view_width, view_height);
    // An empty selection is pinned to the cursor, so the next Shift move anchors at the cursor's
    // present place.
    if (!has_selection(ct))
        collapse_selection(ct);
}

// ---- pointer of a text field ----

void ctext_handle_pointer(ctext *ct, int message, int px, int py, int shift, int view_width, int view_height) {
    int old_cursor = ct->cursor;
    // Press, release, wheel and click push a full undo state; drag and double press do not.
    if (message == CTEXT_PRESS || message == CTEXT_RELEASE || message == CTEXT_WHEEL || message == CTEXT_CLICK)
        mebo_backup_ctext(ct);
    switch (message) {
    case CTEXT_WHEEL:
        // py carries the wheel amount; each step scrolls two rows, each row at least 4 pixels, and
        // a positive amount scrolls toward the start. Example: line_height 10 and py 1 scroll back
        // 20 pixels, stopping at 0.
        ct->scroll_y = std::max(ct->scroll_y - py * std::max(ct->line_height, 4) * 2, 0);
        break;
    case CTEXT_CLICK:
        // A click moves only the cursor and leaves the selection ends as they were.
        ct->cursor = mebo_get_ctextfield_pos_for_cursor(ct, px, py);
        break;
    case CTEXT_DOUBLE_PRESS:
        ctext_select_from_double_click(ct, mebo_get_ctextfield_pos_for_cursor(ct, px, py));
        // selecting_word makes later drags leave the word selection alone until the button is
        // released.
        ct->selecting_word = 1;
        break;
    case CTEXT_RELEASE:
        ct->selecting_word = 0;
        break;
    case CTEXT_PRESS:
    case CTEXT_DRAG: {
        if (ct->selecting_word && message == CTEXT_DRAG)
            break;
        int position = mebo_get_ctextfield_pos_for_cursor(ct, px, py);
        // A plain press places the cursor and empties the selection; a Shift press or a drag moves
        // the cursor and selection_end and keeps the anchor.
        if (message == CTEXT_PRESS && !shift) {
            ct->cursor = ct->selection_start = ct->selection_end = position;
            ct->search_highlight = 0;
        } else {
            ct->cursor = ct->selection_end = position;
            ct->preferred_column = get_cpos_x(ct);
        }
        break;
    }
    }
    if (ct->cursor != old_cursor)
        ctext_scroll_view_to_cursor(ct, 0, view_width, view_height);
    if (!has_selection(ct))
        collapse_selection(ct);
}
