#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <SDL.h>

#include "framework/ctext.h"
#include "framework/gui.h"
#include "framework/sdl2.h"

// Number of patches in an undo or redo list (each entry ends with its length).
static int list_entries(const cbuffer *list) {
    int n = 0;
    for (int end = list->size; end >= 4; n++) {
        int length;
        memcpy(&length, list->data + end - 4, 4);
        end -= length + 4;
    }
    return n;
}

struct Ctext : ::testing::Test {
    ctext *ct = nullptr;
    void make(const char *text, int capacity = 100) {
        ct = mebo_create_ctext(nullptr, capacity);
        ASSERT_NE(ct, nullptr);
        ctext_insert_text_ex(ct, text, 0, 0);
    }
    std::string text() const { return ct->text; }
    void type(const char *keys) {
        for (const char *p = keys; *p; p++) {
            ctextfield_delete_selected(ct);
            ctext_insert_character(ct, (unsigned char)*p);
        }
    }
    int undo_steps() const { return list_entries(ct->undo_stack->undo_list); }
    void select(int start, int end) {
        ct->selection_start = start;
        ct->selection_end = end;
    }
    ~Ctext() override { mebo_destroy_ctext(ct); }
};

TEST(CtextLines, LineNumbersAndPositions) {
    const char *text = "ab\ncd\n\nef";
    struct {
        int position, line;
    } lines[] = {{-3, 0}, {0, 0}, {2, 0}, {3, 1}, {6, 2}, {7, 3}, {9, 3}, {500, 3}};
    for (auto c : lines)
        EXPECT_EQ(ctext_get_line_number_for_pos(text, c.position), c.line) << c.position;
    struct {
        int line, position;
    } starts[] = {{-1, 0}, {0, 0}, {1, 3}, {2, 6}, {3, 7}, {4, 9}, {5, 9}};
    for (auto c : starts)
        EXPECT_EQ(ctext_get_pos_for_line_number(text, c.line), c.position) << c.line;
    EXPECT_EQ(ctext_get_pos_for_line_number("", 3), 0);
    EXPECT_EQ(ctext_get_pos_for_line_number("one\ntwo", 5), 7);
    EXPECT_EQ(ctext_get_pos_for_line_number("one\n", 1), 4);
}

TEST_F(Ctext, CreationWithOwnedOrCallerStorage) {
    make("");
    EXPECT_NE(ct->owned, nullptr);
    EXPECT_EQ(ct->undo_stack->tail_size, CTEXT_UNDO_TAIL_SIZE);
    EXPECT_EQ(ct->undo_stack->current->size, 1 + CTEXT_UNDO_TAIL_SIZE);

    char storage[8] = "abc";
    ctext *outer = mebo_create_ctext(storage, 7);
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->owned, nullptr);
    outer->cursor = 3;
    EXPECT_EQ(ctext_insert_text(outer, "defg", 3), 1);
    EXPECT_STREQ(storage, "abcdefg");
    EXPECT_EQ(ctext_insert_character(outer, 'h'), 0);  // at capacity
    EXPECT_EQ(ctext_insert_text(outer, "h", 0), 0);
    EXPECT_STREQ(storage, "abcdefg");
    mebo_destroy_ctext(outer);
    mebo_destroy_ctext(nullptr);
}

TEST_F(Ctext, InsertingCharactersAndTexts) {
    make("hello", 12);
    ct->cursor = 5;
    EXPECT_EQ(ctext_insert_character(ct, '!'), 1);
    EXPECT_EQ(text(), "hello!");
    EXPECT_EQ(ct->cursor, 6);
    EXPECT_EQ(ct->selection_start, 6);
    EXPECT_EQ(ct->selection_end, 6);
    EXPECT_EQ(ctext_insert_character(ct, 0), 0);  // a NUL would cut the text
    // Carriage returns are dropped and not counted.
    ct->cursor = 0;
    EXPECT_EQ(ctext_insert_text_ex(ct, "a\r\nb\r", 0, 1), 1);
    EXPECT_EQ(text(), "a\nbhello!");
    EXPECT_EQ(ct->cursor, 3);
    // Without moving the cursor; the position is kept inside the text.
    EXPECT_EQ(ctext_insert_text_ex(ct, "X", 99, 0), 1);
    EXPECT_EQ(text(), "a\nbhello!X");
    EXPECT_EQ(ct->cursor, 3);
    // Would exceed the capacity of 12: nothing happens.
    EXPECT_EQ(ctext_insert_text_ex(ct, "abc", 0, 1), 0);
    EXPECT_EQ(ctext_insert_text_ex(ct, "a\r\rb", 0, 1), 1);  // 2 characters kept: fits
    EXPECT_EQ(text(), "aba\nbhello!X");
    EXPECT_EQ(ctext_insert_character(ct, 'z'), 0);
    EXPECT_EQ(text().size(), 12u);
}

TEST_F(Ctext, RemovingAndDeletingTheSelection) {
    make("abcdef");
    ctext_remove_text(ct, 1, 2);
    EXPECT_EQ(text(), "adef");
    ctext_remove_text(ct, 2, 100);
    EXPECT_EQ(text(), "ad");
    ctext_remove_text(ct, 5, 1);
    ctext_remove_text(ct, -1, 1);
    EXPECT_EQ(text(), "ad");

    ctext_insert_text_ex(ct, "xyz", 2, 0);
    ct->cursor = 5;
    select(4, 1);  // either order
    ctextfield_delete_selected(ct);
    EXPECT_EQ(text(), "az");
    EXPECT_EQ(ct->cursor, 1);
    EXPECT_EQ(ct->selection_start, 1);
    EXPECT_EQ(ct->selection_end, 1);
    ctextfield_delete_selected(ct);  // nothing selected
    EXPECT_EQ(text(), "az");
}

// Letters typed on one line share one undo step; a newline records the text
// before it and the first letter on a new line records another.
TEST_F(Ctext, TypingGroupsUndoStepsByLine) {
    make("");
    type("hello");
    EXPECT_EQ(undo_steps(), 0);
    type("\n");
    EXPECT_EQ(undo_steps(), 1);
    type("w");
    EXPECT_EQ(undo_steps(), 2);
    type("orld");
    EXPECT_EQ(undo_steps(), 2);
    EXPECT_EQ(text(), "hello\nworld");

    EXPECT_EQ(ctext_undo(ct), 1);  // records "world" first, then steps back
    EXPECT_EQ(text(), "hello\n");
    EXPECT_EQ(ct->cursor, 6);
    EXPECT_EQ(ctext_undo(ct), 1);
    EXPECT_EQ(text(), "hello");
    EXPECT_EQ(ct->cursor, 5);
    EXPECT_EQ(ctext_undo(ct), 1);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(ct->cursor, 0);
    EXPECT_EQ(ctext_undo(ct), 0);
    EXPECT_EQ(text(), "");
    EXPECT_EQ(ctext_redo(ct), 1);
    EXPECT_EQ(text(), "hello");
    EXPECT_EQ(ctext_redo(ct), 1);
    EXPECT_EQ(ctext_redo(ct), 1);
    EXPECT_EQ(text(), "hello\nworld");
    EXPECT_EQ(ct->cursor, 11);
    EXPECT_EQ(ctext_redo(ct), 0);
}

TEST_F(Ctext, RedoNeverDropsTextTypedAfterAnUndo) {
    make("");
    type("one\ntwo");
    ctext_undo(ct);
    EXPECT_EQ(text(), "one\n");
    type("x");  // same line as before the undo: no undo step of its own
    EXPECT_EQ(ctext_redo(ct), 0);
    EXPECT_EQ(text(), "one\nx");
    EXPECT_EQ(ctext_undo(ct), 1);
    EXPECT_EQ(text(), "one\n");
}

TEST_F(Ctext, RestoringStates) {
    make("abc");
    ct->cursor = 2;
    ct->scroll_y = 12;
    ct->preferred_column = 2;
    mebo_backup_ctext_allow_view(ct);
    cbuffer *saved = mebo_create_buffer(0);
    mebo_fwrite(ct->undo_stack->current->data, 1, ct->undo_stack->current->size, saved);
    ctext_insert_text(ct, "defgh", 3);
    ct->scroll_y = 0;
    restore_undo_ctext_state(saved, ct);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(ct->cursor, 2);
    EXPECT_EQ(ct->scroll_y, 12);
    EXPECT_EQ(ct->preferred_column, 2);
    restore_undo_ctext_state(nullptr, ct);
    EXPECT_EQ(text(), "abc");
    // A state without a terminating NUL or with positions outside its text
    // is kept inside the buffer.
    cbuffer *bad = mebo_create_buffer(0);
    mebo_fwrite("xyz", 1, 3, bad);
    for (int v : {50, -4, 9, 0, 0, 0})
        mebo_fwrite_int32(v, bad);
    restore_undo_ctext_state(bad, ct);
    EXPECT_EQ(text(), "xyz");
    EXPECT_EQ(ct->cursor, 3);
    EXPECT_EQ(ct->selection_start, 0);
    mebo_destroy_buffer(saved);
    mebo_destroy_buffer(bad);
}

TEST_F(Ctext, CopyAndPasteThroughEscapedText) {
    make("");
    ctext_paste_text(ct, "ABC");  // case flag 0 lowers letters
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(ct->cursor, 3);
    ct->case_flag = 1;
    ctext_paste_text(ct, "D\r\n\xE2\x97\x8B\xF0\x9D\x98\xA2");  // white circle, italic a
    EXPECT_EQ(text(), "abcD\n\x7F" "A");
    EXPECT_EQ(ct->cursor, 7);

    select(3, 6);
    char *copied = ctext_copy_selection(ct);
    EXPECT_STREQ(copied, "D\n\xE2\x97\x8B");
    mebo_free(copied);
    ct->case_flag = 0;
    select(6, 3);
    copied = ctext_copy_selection(ct);
    EXPECT_STREQ(copied, "\xF0\x9D\x98\xA5\n\xE2\x97\x8B");  // D in its alternative form
    mebo_free(copied);
}

TEST_F(Ctext, PasteBeyondCapacityDoesNothing) {
    make("abc", 5);
    ct->cursor = 3;
    ctext_paste_text(ct, "xyz");
    EXPECT_EQ(text(), "abc");
    ctext_paste_text(ct, "\xE3\x81\x82\xE3\x81\x84");  // six bytes, two console characters
    EXPECT_EQ(text(), "abc\x9A\x9B");
}

TEST_F(Ctext, DoubleClickSelectsARunOfOneClass) {
    make("foo   bar+=(x) \x80\x81");
    struct {
        int position, start, end;
    } cases[] = {
        {4, 3, 6},    // a run of spaces
        {0, 0, 3},    // a word
        {2, 0, 3},
        {9, 9, 12},   // punctuation: + = (
        {12, 12, 13},
        {16, 15, 17}, // glyphs
        {99, 15, 17}, // past the end: the last character
    };
    for (auto c : cases) {
        strcpy(ct->search_text, "foo");
        ct->search_highlight = 1;
        ctext_select_from_double_click(ct, c.position);
        EXPECT_EQ(ct->selection_start, c.start) << c.position;
        EXPECT_EQ(ct->selection_end, c.end) << c.position;
        EXPECT_STREQ(ct->search_text, "");
        EXPECT_EQ(ct->search_highlight, 0);
    }
}

TEST_F(Ctext, WordMovement) {
    make("ab cd");
    EXPECT_EQ(calculate_skip_steps(ct, 1, 1), 2);
    ct->cursor = 2;
    EXPECT_EQ(calculate_skip_steps(ct, 1, 1), 3);
    ct->cursor = 5;
    EXPECT_EQ(calculate_skip_steps(ct, 1, 1), 0);
    EXPECT_EQ(calculate_skip_steps(ct, -1, 1), -2);
    EXPECT_EQ(calculate_skip_steps(ct, 1, 0), 0);
    EXPECT_EQ(calculate_skip_steps(ct, -1, 0), -1);
    ct->cursor = 3;
    EXPECT_EQ(calculate_skip_steps(ct, -1, 1), -3);  // passes the space, then "ab"
    ct->cursor = 0;
    EXPECT_EQ(calculate_skip_steps(ct, -1, 1), 0);
    EXPECT_EQ(calculate_skip_steps(ct, -1, 0), 0);
    EXPECT_EQ(calculate_skip_steps(ct, 1, 0), 1);

    ctext_remove_text(ct, 0, 99);
    ctext_insert_text_ex(ct, "x.y  ", 0, 0);
    ct->cursor = 0;
    EXPECT_EQ(calculate_skip_steps(ct, 1, 1), 1);  // stops where the class changes
    ct->cursor = 3;
    EXPECT_EQ(calculate_skip_steps(ct, 1, 1), 2);  // only class 0 left: to the end

    int counts[4] = {};
    for (int c = 0; c < 256; c++)
        counts[get_char_cat(c)]++;
    EXPECT_EQ(counts[1], 37);
    EXPECT_EQ(counts[2], 29);
    EXPECT_EQ(counts[3], 128);
    EXPECT_EQ(get_char_cat('A'), 0);
    EXPECT_EQ(get_char_cat('?'), 0);
}

TEST_F(Ctext, BlockCommentsToggle) {
    make("a = 1\n--b = 2\nc = 3\nd");
    select(0, 19);  // the first three lines, with the last newline
    ct->cursor = 19;
    toggle_block_comment(ct);
    EXPECT_EQ(text(), "--a = 1\n----b = 2\n--c = 3\nd");
    EXPECT_EQ(ct->selection_start, 0);
    EXPECT_EQ(ct->selection_end, 25);
    EXPECT_EQ(ct->cursor, 25);
    toggle_block_comment(ct);
    EXPECT_EQ(text(), "a = 1\n--b = 2\nc = 3\nd");
    EXPECT_EQ(ct->selection_end, 19);
    // Without a selection only the cursor's line; a position inside a removed
    // pair moves to its start.
    select(7, 7);
    ct->cursor = 7;
    toggle_block_comment(ct);
    EXPECT_EQ(text(), "a = 1\nb = 2\nc = 3\nd");
    EXPECT_EQ(ct->cursor, 6);
}

TEST_F(Ctext, BlockCommentBeyondCapacityDoesNothing) {
    make("a\nb", 4);
    select(0, 3);
    toggle_block_comment(ct);
    EXPECT_EQ(text(), "a\nb");
}

TEST_F(Ctext, SearchingForText) {
    make("find me, find me again");
    strcpy(ct->search_text, "find");
    ct->cursor = 10;
    ctext_search_for_string(ct, 1);  // the only match ahead... none: wraps to the start
    EXPECT_EQ(ct->selection_start, 0);
    EXPECT_EQ(ct->selection_end, 4);
    EXPECT_EQ(ct->cursor, 0);
    EXPECT_EQ(ct->search_highlight, 1);
    ctext_search_for_string(ct, 1);
    EXPECT_EQ(ct->selection_start, 9);
    ctext_search_for_string(ct, -1);  // the selected match does not lie ahead
    EXPECT_EQ(ct->selection_start, 9);
    ct->cursor = 5;
    select(5, 5);
    ctext_search_for_string(ct, -1);
    EXPECT_EQ(ct->selection_start, 0);
    strcpy(ct->search_text, "missing");
    ct->search_highlight = 0;
    ctext_search_for_string(ct, 1);
    EXPECT_EQ(ct->selection_start, 0);
    EXPECT_EQ(ct->search_highlight, 1);
    ct->search_text[0] = 0;
    ct->search_highlight = 0;
    ctext_search_for_string(ct, 1);
    EXPECT_EQ(ct->search_highlight, 0);
    // Overlapping matches are found one character apart.
    ctext_remove_text(ct, 0, 99);
    ctext_insert_text_ex(ct, "aaaa", 0, 0);
    strcpy(ct->search_text, "aa");
    ct->cursor = 0;
    select(0, 0);
    ctext_search_for_string(ct, 1);
    EXPECT_EQ(ct->selection_start, 1);
}

TEST_F(Ctext, GoingToALine) {
    make("one\ntwo\nthree");
    struct {
        const char *entry;
        int cursor;
    } cases[] = {{"1", 0}, {"2", 4}, {"3", 8}, {"0", 13}, {"-7", 13}, {"99", 13}, {"-1", 5}, {"x", 5}, {"", 5}};
    for (auto c : cases) {
        ct->cursor = 5;
        strcpy(ct->search_text, c.entry);
        ctext_search_for_line(ct);
        EXPECT_EQ(ct->cursor, c.cursor) << c.entry;
    }
}

TEST_F(Ctext, DuplicatingAndMovingLines) {
    make("one\ntwo\nthree");
    ct->cursor = 5;  // "t|w|o"
    ctext_duplicate_line(ct);
    EXPECT_EQ(text(), "one\ntwo\ntwo\nthree");
    EXPECT_EQ(ct->cursor, 9);
    ct->cursor = 16;  // "three", column 4
    ctext_move_line(ct, -1);
    EXPECT_EQ(text(), "one\ntwo\nthree\ntwo");
    EXPECT_EQ(ct->cursor, 12);
    ctext_move_line(ct, 1);
    EXPECT_EQ(text(), "one\ntwo\ntwo\nthree");
    EXPECT_EQ(ct->cursor, 16);
    ctext_move_line(ct, 1);  // the last line stays
    EXPECT_EQ(text(), "one\ntwo\ntwo\nthree");
    ct->cursor = 1;
    ctext_move_line(ct, -1);  // so does the first
    EXPECT_EQ(text(), "one\ntwo\ntwo\nthree");
    ctext_move_line(ct, 1);
    EXPECT_EQ(text(), "two\none\ntwo\nthree");
    EXPECT_EQ(ct->cursor, 5);
    // An empty line does not duplicate.
    ctext_remove_text(ct, 0, 99);
    ctext_insert_text_ex(ct, "a\n\nb", 0, 0);
    ct->cursor = 2;
    ctext_duplicate_line(ct);
    EXPECT_EQ(text(), "a\n\nb");
}

TEST_F(Ctext, PixelLayout) {
    make("ab\n\t\x80x");
    ct->char_width = 4;
    ct->line_height = 6;
    ct->tab_width = 4;
    int x, y;
    struct {
        int cursor, x, y;
    } cases[] = {{0, 0, 0}, {2, 8, 0}, {3, 0, 6}, {4, 4, 6}, {5, 12, 6}, {6, 16, 6}, {7, 0, 0}, {-1, 0, 0}};
    for (auto c : cases) {
        ct->cursor = c.cursor;
        mebo_get_ctextfield_cursor_pos(ct, &x, &y);
        EXPECT_EQ(x, c.x) << c.cursor;
        EXPECT_EQ(y, c.y) << c.cursor;
    }
    // Tabs go to the next stop of max(tab width, 4) pixels.
    ct->tab_width = 10;
    ct->cursor = 4;
    mebo_get_ctextfield_cursor_pos(ct, &x, &y);
    EXPECT_EQ(x, 10);

    ct->tab_width = 4;
    struct {
        int px, py, index;
    } points[] = {{5, 0, 0},  {0, 1, 0},   {3, 1, 0},  {4, 1, 1},   {9, 5, 2},  {100, 5, 2},
                  {0, 6, 3},  {5, 7, 4},   {11, 7, 4}, {12, 7, 5},  {50, 7, 6}, {0, 12, 6}};
    for (auto p : points)
        EXPECT_EQ(mebo_get_ctextfield_pos_for_cursor(ct, p.px, p.py), p.index) << p.px << "," << p.py;
    ct->line_height = 0;
    EXPECT_EQ(mebo_get_ctextfield_pos_for_cursor(ct, 5, 5), 0);
}

TEST_F(Ctext, ScrollingKeepsTheCursorInView) {
    make("0\n1\n2\n3\n4\n5\n6\n7\n8\n9 long line here");
    ct->char_width = 4;
    ct->line_height = 6;
    ct->cursor = ctext_get_pos_for_line_number(ct->text, 9) + 10;  // pixel (40, 54)
    ctext_scroll_view_to_cursor(ct, 0, 32, 24);
    EXPECT_EQ(ct->scroll_y, 54 + 6 - 24);
    EXPECT_EQ(ct->scroll_x, 40 + 4 - 32);
    ct->cursor = 0;
    ctext_scroll_view_to_cursor(ct, 0, 32, 24);
    EXPECT_EQ(ct->scroll_y, 0);
    EXPECT_EQ(ct->scroll_x, 0);
    ct->cursor = ctext_get_pos_for_line_number(ct->text, 3);
    ctext_scroll_view_to_cursor(ct, CTEXT_FOUND_LINE_OFFSET, 32, 24);
    EXPECT_EQ(ct->scroll_y, 0);  // 18 - 52, never below 0
    // Without a gui element nothing scrolls; with one, the field's view does.
    ct->scroll_y = 5;
    ctext_bound_scrolling_to_cursor(ct, 0);
    EXPECT_EQ(ct->scroll_y, 5);
    guie field{};
    field.width = 32;
    field.height = 24;
    ct->gui_element = &field;
    ct->cursor = ctext_get_pos_for_line_number(ct->text, 9);
    ctext_bound_scrolling_to_cursor(ct, 6);
    EXPECT_EQ(ct->scroll_y, 48);
    ct->gui_element = nullptr;
}

struct CtextClipboard : Ctext {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

TEST_F(CtextClipboard, CopyAndPasteThroughTheClipboard) {
    make("Hi \x80 there");
    ct->case_flag = 0;
    select(0, 4);
    ctextfield_copy(ct, 0);
    char *clip = mebo_get_clipboard_text();
    EXPECT_STREQ(clip, "\xF0\x9D\x98\xA9i \xE2\x96\x88");  // italic h for H, the block glyph
    mebo_free(clip);
    // The early form leaves the clipboard alone.
    select(4, 9);
    ctextfield_copy(ct, 1);
    clip = mebo_get_clipboard_text();
    EXPECT_STREQ(clip, "\xF0\x9D\x98\xA9i \xE2\x96\x88");
    mebo_free(clip);

    mebo_set_clipboard_text("ABC");
    ct->cursor = 0;
    select(0, 0);
    ctextfield_paste(ct);
    EXPECT_EQ(text(), "abcHi \x80 there");
    EXPECT_EQ(ct->cursor, 3);
    mebo_set_clipboard_text("");
    ctextfield_paste(ct);
    EXPECT_EQ(text(), "abcHi \x80 there");
}

// A text field of 8 columns by 4 rows over the buffer.
struct CtextKeys : Ctext {
    static constexpr int VIEW_W = 32, VIEW_H = 24;
    void make_field(const char *text, int capacity = 100) {
        make(text, capacity);
        ct->char_width = 4;
        ct->line_height = 6;
        ct->tab_width = 4;
    }
    void press(ctext_keys keys) { ctext_handle_key(ct, &keys, VIEW_W, VIEW_H); }
    void typed(int code, int ctrl = 0, int shift = 0) {
        ctext_keys k{};
        k.code = code;
        k.ctrl = ctrl;
        k.shift = shift;
        press(k);
    }
    void typed_text(const char *text) {
        for (const char *p = text; *p; p++)
            typed((unsigned char)*p);
    }
    void at(int cursor) {
        ct->cursor = ct->selection_start = ct->selection_end = cursor;
        ct->preferred_column = get_cpos_x(ct);
    }
};

TEST_F(CtextKeys, TypingThroughKeysGroupsUndoSteps) {
    make_field("");
    typed_text("hello");
    EXPECT_EQ(undo_steps(), 0);
    typed('\r');
    EXPECT_EQ(undo_steps(), 1);
    typed('w');
    EXPECT_EQ(undo_steps(), 2);
    typed_text("orld");
    EXPECT_EQ(undo_steps(), 2);
    typed('z', 1);
    EXPECT_EQ(text(), "hello\n");
    typed('z', 1);
    EXPECT_EQ(text(), "hello");
    typed('y', 1);
    EXPECT_EQ(text(), "hello\n");
    typed('z', 1, 1);  // Ctrl+Shift+Z redoes
    EXPECT_EQ(text(), "hello\nworld");
}

TEST_F(CtextKeys, EnterKeepsTheIndentation) {
    make_field("\tif x then");
    at(10);
    typed('\r');
    EXPECT_EQ(text(), "\tif x then\n\t");
    EXPECT_EQ(ct->cursor, 12);
    // Shift+Enter opens a block: an indented line and "end" below it.
    ctext_remove_text(ct, 10, 99);
    at(10);
    typed('\r', 0, 1);
    EXPECT_EQ(text(), "\tif x then\n\t\t\n\tend");
    EXPECT_EQ(ct->cursor, 13);
    // Only the indentation before the cursor counts.
    ctext_remove_text(ct, 0, 99);
    ctext_insert_text_ex(ct, "  x", 0, 0);
    at(1);
    typed('\n');
    EXPECT_EQ(text(), " \n  x");
    EXPECT_EQ(ct->cursor, 3);
}

TEST_F(CtextKeys, TabIndentsAndOutdentsSelectedLines) {
    make_field("a\n b\nc\nd");
    ct->selection_start = 1;
    ct->selection_end = 6;  // from the end of line 0 into line 2
    typed('\t');
    EXPECT_EQ(text(), "\ta\n\t b\n\tc\nd");
    EXPECT_EQ(ct->selection_start, 2);
    EXPECT_EQ(ct->selection_end, 9);
    EXPECT_EQ(ct->cursor, 2);
    typed('\t', 0, 1);
    EXPECT_EQ(text(), "a\n b\nc\nd");
    EXPECT_EQ(ct->selection_start, 1);
    EXPECT_EQ(ct->selection_end, 6);
    typed('\t', 0, 1);  // lines without indentation keep theirs
    EXPECT_EQ(text(), "a\nb\nc\nd");
    EXPECT_EQ(ct->selection_end, 5);
    // A start at the beginning of its line stays on that line.
    ctext_remove_text(ct, 0, 99);
    ctext_insert_text_ex(ct, "\ta\n\tb", 0, 0);
    ct->selection_start = 0;
    ct->selection_end = 5;
    typed('\t', 0, 1);
    EXPECT_EQ(text(), "a\nb");
    EXPECT_EQ(ct->selection_start, 0);
    EXPECT_EQ(ct->selection_end, 3);
    // Without a selection a tab is typed.
    at(1);
    typed('\t');
    EXPECT_EQ(text(), "a\t\nb");
}

TEST_F(CtextKeys, MovementKeepsThePreferredColumn) {
    make_field("abcdef\nab\nabcdef");
    at(5);
    ctext_keys down{}, up{}, home{}, end{}, right{};
    down.down = up.up = home.home = end.end = right.right = 1;
    press(down);
    EXPECT_EQ(ct->cursor, 9);  // end of the short line
    press(down);
    EXPECT_EQ(ct->cursor, 15);  // column 5 again
    press(down);
    EXPECT_EQ(ct->cursor, 16);  // from the last line: the end of the text
    press(up);
    EXPECT_EQ(ct->cursor, 9);   // column 6 wanted, the line is shorter
    press(home);
    EXPECT_EQ(ct->cursor, 7);
    press(end);
    EXPECT_EQ(ct->cursor, 9);
    press(up);
    press(up);
    EXPECT_EQ(ct->cursor, 0);  // from the first line: the start
    home.ctrl = end.ctrl = 1;
    press(end);
    EXPECT_EQ(ct->cursor, 16);
    press(home);
    EXPECT_EQ(ct->cursor, 0);
    // Shift extends the selection from where it began.
    right.shift = 1;
    press(right);
    press(right);
    EXPECT_EQ(ct->selection_start, 0);
    EXPECT_EQ(ct->selection_end, 2);
    typed('X');
    EXPECT_EQ(text(), "Xcdef\nab\nabcdef");
    right.shift = 0;
    right.ctrl = 1;
    press(right);
    EXPECT_EQ(ct->cursor, 5);  // over the word "cdef"
}

TEST_F(CtextKeys, PagesAndScrolling) {
    make_field("0\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11");
    ctext_keys page_down{};
    page_down.page_down = 1;
    press(page_down);  // 24 / 6 = 4 lines
    EXPECT_EQ(ctext_get_line_number_for_pos(ct->text, ct->cursor), 4);
    EXPECT_EQ(ct->scroll_y, 4 * 6 + 6 - VIEW_H);
    press(page_down);
    press(page_down);
    EXPECT_EQ(ctext_get_line_number_for_pos(ct->text, ct->cursor), 11);
    ctext_keys up{};
    up.up = 1;
    up.ctrl = 1;
    press(up);
    EXPECT_EQ(ct->cursor, 0);
    EXPECT_EQ(ct->scroll_y, 0);
}

TEST_F(CtextKeys, DeletingWithKeys) {
    make_field("ab\ncd");
    at(3);
    ct->scroll_y = 6;
    typed(8);  // Backspace over the newline
    EXPECT_EQ(text(), "abcd");
    EXPECT_EQ(ct->cursor, 2);
    ctext_keys del{};
    del.del = 1;
    press(del);
    EXPECT_EQ(text(), "abd");
    ct->selection_start = 0;
    ct->selection_end = 2;
    ct->cursor = 2;
    typed(127);  // only the selection goes
    EXPECT_EQ(text(), "d");
    EXPECT_EQ(ct->cursor, 0);
    typed(8);  // nothing before the cursor
    EXPECT_EQ(text(), "d");
    typed('a', 1);  // Ctrl+A, then typing replaces everything
    typed('q');
    EXPECT_EQ(text(), "q");
}

TEST_F(CtextKeys, LineCommandsAndCommentsFromKeys) {
    make_field("one\ntwo");
    at(5);
    typed('1', 1);
    EXPECT_EQ(text(), "two\none");
    typed('2', 1);
    EXPECT_EQ(text(), "one\ntwo");
    typed('d', 1);
    EXPECT_EQ(text(), "one\ntwo\ntwo");
    typed('b', 1);
    EXPECT_EQ(text(), "one\ntwo\n--two");
    typed('w', 1);
    EXPECT_EQ(ct->cursor, 8);
    typed('e', 1);
    EXPECT_EQ(ct->cursor, 13);
}

TEST_F(CtextKeys, SearchField) {
    make_field("alpha\nbeta\ngamma beta");
    at(0);
    typed('f', 1);
    EXPECT_EQ(ct->search_open, 1);
    EXPECT_EQ(ct->search_highlight, 1);
    typed_text("betx");
    typed(8);
    typed('a');
    EXPECT_STREQ(ct->search_text, "beta");
    ctext_keys left{};
    left.left = 1;
    press(left);
    press(left);
    typed('Q');
    EXPECT_STREQ(ct->search_text, "beQta");
    EXPECT_EQ(ct->cursor, 0);  // the text is untouched while searching
    typed(8);  // Backspace: the character before the search cursor
    EXPECT_STREQ(ct->search_text, "beta");
    ctext_keys del{};
    del.code = 127;
    del.del = 1;
    press(del);  // Delete: the one at it
    EXPECT_STREQ(ct->search_text, "bea");
    typed('t');
    EXPECT_STREQ(ct->search_text, "beta");
    typed(27);  // Escape does nothing
    EXPECT_EQ(ct->search_open, 1);
    typed('\r');
    EXPECT_EQ(ct->search_open, 0);
    EXPECT_EQ(ct->selection_start, 6);
    EXPECT_EQ(ct->selection_end, 10);
    typed('g', 1);
    EXPECT_EQ(ct->selection_start, 17);
    // Line numbers.
    typed('l', 1);
    EXPECT_EQ(ct->search_by_line, 1);
    EXPECT_STREQ(ct->search_text, "");
    typed('3');
    typed('\r');
    EXPECT_EQ(ct->cursor, 11);
    // Ctrl+F closes an open field.
    typed('f', 1);
    typed('f', 1);
    EXPECT_EQ(ct->search_open, 0);
}

TEST_F(CtextKeys, SearchTextStaysWithinItsField) {
    make_field("x");
    typed('f', 1);
    for (int i = 0; i < 300; i++)
        typed('a' + i % 26);
    EXPECT_LE(strlen(ct->search_text), (size_t)CTEXT_SEARCH_SIZE - 1);
    EXPECT_EQ(strlen(ct->search_text), 253u);
    // Inserting in front pushes the last characters out.
    ct->search_cursor = 0;
    typed('Z');
    EXPECT_EQ(ct->search_text[0], 'Z');
    EXPECT_LE(strlen(ct->search_text), (size_t)CTEXT_SEARCH_SIZE - 2);
}

TEST_F(CtextKeys, PointerPlacesTheCursorAndSelects) {
    make_field("foo bar\nbaz");
    auto pointer = [&](int message, int px, int py, int shift = 0) {
        ctext_handle_pointer(ct, message, px, py, shift, VIEW_W, VIEW_H);
    };
    ct->search_highlight = 1;
    pointer(CTEXT_PRESS, 9, 2);  // column 2 of the first row
    EXPECT_EQ(ct->cursor, 2);
    EXPECT_EQ(ct->selection_start, 2);
    EXPECT_EQ(ct->search_highlight, 0);
    pointer(CTEXT_DRAG, 4, 7);  // row 1, column 1
    EXPECT_EQ(ct->cursor, 9);
    EXPECT_EQ(ct->selection_start, 2);
    EXPECT_EQ(ct->selection_end, 9);
    EXPECT_EQ(ct->preferred_column, 1);
    pointer(CTEXT_RELEASE, 4, 7);
    pointer(CTEXT_PRESS, 26, 2, 1);  // Shift+press extends
    EXPECT_EQ(ct->selection_start, 2);
    EXPECT_EQ(ct->selection_end, 6);
    // A double press selects the word; dragging keeps it until release.
    pointer(CTEXT_PRESS, 17, 2);
    pointer(CTEXT_DOUBLE_PRESS, 17, 2);
    EXPECT_EQ(ct->selection_start, 4);
    EXPECT_EQ(ct->selection_end, 7);
    pointer(CTEXT_DRAG, 0, 7);
    EXPECT_EQ(ct->selection_start, 4);
    EXPECT_EQ(ct->selection_end, 7);
    pointer(CTEXT_RELEASE, 0, 7);
    pointer(CTEXT_PRESS, 100, 7);  // a quick press and release give a click
    pointer(CTEXT_RELEASE, 100, 7);
    pointer(CTEXT_CLICK, 100, 7);
    EXPECT_EQ(ct->cursor, 11);
    EXPECT_EQ(ct->selection_start, ct->selection_end);
    // The wheel scrolls by two lines a notch, never above the top.
    ct->scroll_y = 30;
    pointer(CTEXT_WHEEL, 0, 2);
    EXPECT_EQ(ct->scroll_y, 6);
    pointer(CTEXT_WHEEL, 0, 1);
    EXPECT_EQ(ct->scroll_y, 0);
    pointer(CTEXT_WHEEL, 0, -1);
    EXPECT_EQ(ct->scroll_y, 12);
}

TEST_F(CtextKeys, JumpingBetweenFunctionDefinitions) {
    make_field("x=1\nfunction a()\nend\nfunction\tb()\nend\nfunction c()");
    at(0);
    ctext_keys alt_down{}, alt_up{};
    alt_down.down = alt_down.alt = alt_up.up = alt_up.alt = 1;
    press(alt_down);
    EXPECT_EQ(ct->cursor, 4);
    press(alt_down);
    EXPECT_EQ(ct->cursor, 38);  // "function " is looked for before "function\t"
    press(alt_down);
    EXPECT_EQ(ct->cursor, 38);  // none further
    press(alt_up);
    EXPECT_EQ(ct->cursor, 4);
    // A keyword must lie beyond 2 characters after, or at least 2 before, the cursor.
    at(2);
    press(alt_down);
    EXPECT_EQ(ct->cursor, 38);
    at(5);
    ctext_search_for_bookmark(ct, -1);
    EXPECT_EQ(ct->cursor, 5);
    at(6);
    ctext_search_for_bookmark(ct, -1);
    EXPECT_EQ(ct->cursor, 4);
    // Without "function " ahead, "function\t" is taken.
    ctext_remove_text(ct, 38, 99);
    at(10);
    ctext_search_for_bookmark(ct, 1);
    EXPECT_EQ(ct->cursor, 21);
}

TEST_F(CtextClipboard, CutAndPasteKeysAndTheSearchField) {
    make("one two");
    auto ctrl = [&](int letter) {
        ctext_keys keys{};
        keys.code = letter;
        keys.ctrl = 1;
        ctext_handle_key(ct, &keys, 32, 24);
    };
    ct->case_flag = 1;
    ct->selection_start = 0;
    ct->selection_end = 4;
    ct->cursor = 4;
    ctrl('x');
    EXPECT_EQ(text(), "two");
    EXPECT_EQ(ct->cursor, 0);
    ct->cursor = ct->selection_start = ct->selection_end = 3;
    ctrl('v');
    EXPECT_EQ(text(), "twoone ");
    // Pasting into the search field un-escapes and keeps 255 characters.
    mebo_set_clipboard_text(("\xE3\x81\x82" + std::string(300, 'q')).c_str());
    ctrl('f');
    ctrl('v');
    EXPECT_EQ(strlen(ct->search_text), 255u);
    EXPECT_EQ((unsigned char)ct->search_text[0], 154);
    EXPECT_EQ(ct->search_cursor, 255);
    EXPECT_EQ(text(), "twoone ");
}
