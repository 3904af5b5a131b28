#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <SDL.h>

#include "framework/ctext.h"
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
    // Without a gui element nothing scrolls.
    ct->scroll_y = 5;
    ctext_bound_scrolling_to_cursor(ct, 0);
    EXPECT_EQ(ct->scroll_y, 5);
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
