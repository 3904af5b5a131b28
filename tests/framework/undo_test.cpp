/*
 * Tests the undo stack and the patches it keeps. Each mebo_push_undo_state compares the new buffer
 * with the stack's current state and, when they differ, records a patch that rebuilds the older
 * state from the newer one. mebo_undo and mebo_redo walk those patches and return the rebuilt
 * states. A tail of tail_size bytes at the end of each state can be left out of the comparison yet
 * still comes back on undo. Patch tests pin the exact byte layout for a few pairs, check
 * rebuilding over many pairs, and feed damaged patches to apply.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/disk.h"
#include "framework/undo.h"

// Wraps the bytes in a new buffer and rewinds it, since mebo_fwrite leaves the position at the
// end.
static cbuffer *state(const std::string &bytes) {
    cbuffer *b = mebo_create_buffer(0);
    mebo_fwrite(bytes.data(), 1, (int)bytes.size(), b);
    b->position = 0;
    return b;
}

// The bytes up to size, NULs included; '<null>' makes a null buffer print readably on failure.
static std::string contents(const cbuffer *b) {
    return b ? std::string((const char *)b->data, b->size) : std::string("<null>");
}

// The four bytes of v in host order, matching how patch words appear in the expected strings.
static std::string u32(uint32_t v) {
    return std::string((const char *)&v, 4);
}

struct UndoStack : ::testing::Test {
    cundostack *stack = mebo_create_undo_stack();
    ~UndoStack() override { mebo_destroy_undo_stack(stack); }
};

TEST_F(UndoStack, FirstPushRecordsNothing) {
    // The first state has nothing to compare with, so the push returns 0 and leaves no undo or
    // redo step, only the current state.
    EXPECT_EQ(mebo_push_undo_state(state("S1"), stack, 0), 0);
    EXPECT_EQ(mebo_undo(stack), nullptr);
    EXPECT_EQ(mebo_redo(stack), nullptr);
    EXPECT_EQ(contents(stack->current), "S1");
}

TEST_F(UndoStack, UndoRedoAndANewPushEndsRedo) {
    mebo_push_undo_state(state("first state"), stack, 0);
    // Each push that differs from the current state returns 1 and adds an undo step; states of
    // differing lengths are fine.
    EXPECT_EQ(mebo_push_undo_state(state("second, longer state"), stack, 0), 1);
    EXPECT_EQ(mebo_push_undo_state(state("3rd"), stack, 0), 1);
    EXPECT_EQ(contents(mebo_undo(stack)), "second, longer state");
    EXPECT_EQ(contents(mebo_undo(stack)), "first state");
    // Undo past the oldest state returns null and leaves current at that state.
    EXPECT_EQ(mebo_undo(stack), nullptr);
    EXPECT_EQ(contents(stack->current), "first state");
    EXPECT_EQ(contents(mebo_redo(stack)), "second, longer state");
    EXPECT_EQ(contents(mebo_redo(stack)), "3rd");
    EXPECT_EQ(mebo_redo(stack), nullptr);
    EXPECT_EQ(contents(mebo_undo(stack)), "second, longer state");
    // Pushing after an undo drops the redo step for '3rd'; the new state goes on top of 'second,
    // longer state'.
    EXPECT_EQ(mebo_push_undo_state(state("S3"), stack, 0), 1);
    EXPECT_EQ(mebo_redo(stack), nullptr);
    EXPECT_EQ(contents(mebo_undo(stack)), "second, longer state");
    EXPECT_EQ(contents(mebo_undo(stack)), "first state");
}

TEST_F(UndoStack, CompareLengthDecidesWhatIsNew) {
    // The last four bytes of each state are its tail; the pushes below vary the compare length.
    stack->tail_size = 4;
    mebo_push_undo_state(state("text" + std::string("\0", 1) + "TAIL"), stack, 0);
    // Same text, other tail, comparing the text and its NUL only: nothing recorded.
    EXPECT_EQ(mebo_push_undo_state(state("text" + std::string("\0", 1) + "tail"), stack, 5), 0);
    // Nothing was recorded, so current still holds the first state's tail.
    EXPECT_EQ(contents(stack->current).substr(5), "TAIL");
    // A negative compare length leaves out the last bytes.
    EXPECT_EQ(mebo_push_undo_state(state("text" + std::string("\0", 1) + "tail"), stack, -4), 0);
    // Comparing everything records it.
    EXPECT_EQ(mebo_push_undo_state(state("text" + std::string("\0", 1) + "tail"), stack, 0), 1);
    // Undo rebuilds the earlier state with its old tail.
    EXPECT_EQ(contents(mebo_undo(stack)).substr(5), "TAIL");
    // A state shorter than the tail is refused.
    EXPECT_EQ(mebo_push_undo_state(state("abc"), stack, 0), 0);
    EXPECT_EQ(contents(stack->current).substr(5), "TAIL");
}

// Each case pins the patch that rebuilds old_state from new_state; it opens with the old body's
// length and ends with the old tail's bytes and then its size.
TEST(UndoPatch, LayoutOfTheListedCases) {
    struct {
        std::string old_state, new_state;
        int tail;
        std::string patch;
    } cases[] = {
        {"aXa", "aa", 0, u32(3) + u32(1) + u32(1) + "\x01" "X" + u32(0)},
        {"aa", "aaa", 0, u32(2) + u32(2) + u32(1) + u32(0)},
        // Identical bodies, different tails: no mask, the old tail whole.
        {"bodyOLD", "bodyNEW", 3, u32(4) + u32(4) + u32(2) + "OLD" + u32(3)},
        // Growth at the end: the middle bytes beyond the new body are supplied.
        {"abcdefghijk", "ab", 0, u32(11) + u32(2) + u32(0) + "\xff\x01" "cdefghijk" + u32(0)},
    };
    for (const auto &c : cases) {
        cbuffer *o = state(c.old_state), *n = state(c.new_state);
        cbuffer *patch = mebo_make_undo_patch(o, n, c.tail);
        EXPECT_EQ(contents(patch), c.patch) << c.old_state << " from " << c.new_state;
        // Made and rebuilt buffers both come back rewound to position 0, ready to read.
        EXPECT_EQ(patch->position, 0);
        cbuffer *rebuilt = mebo_apply_undo_patch(patch, n);
        EXPECT_EQ(contents(rebuilt), c.old_state);
        EXPECT_EQ(rebuilt->position, 0);
        // Neither function takes its inputs, so all four buffers are freed here.
        for (cbuffer *b : {o, n, patch, rebuilt})
            mebo_destroy_buffer(b);
    }
}

// Patches must rebuild any pair of states, whatever their shared parts.
TEST(UndoPatch, RebuildsEveryPairOfAFamilyOfStates) {
    // Repeats, shared starts and ends, and the empty state give matches that a patch could
    // misalign.
    std::vector<std::string> states = {"",       "a",        "aa",      "aaa",        "ab",  "ba",
                                       "abcabc", "abcXabc",  "abXXXbc", "xyzzy",      "zzzz", "z",
                                       "aaaaaaaaaaaaaaaaaaaaab", "baaaaaaaaaaaaaaaaaaaaa"};
    for (int tail : {0, 1, 2}) {
        for (const std::string &a : states) {
            for (const std::string &b : states) {
                // Pairs where either state is shorter than the tail are skipped, as the stack
                // refuses such states.
                if ((int)a.size() < tail || (int)b.size() < tail)
                    continue;
                cbuffer *o = state(a), *n = state(b);
                cbuffer *patch = mebo_make_undo_patch(o, n, tail);
                cbuffer *rebuilt = mebo_apply_undo_patch(patch, n);
                EXPECT_EQ(contents(rebuilt), a) << "'" << a << "' from '" << b << "' tail " << tail;
                for (cbuffer *x : {o, n, patch, rebuilt})
                    mebo_destroy_buffer(x);
            }
        }
    }
}

TEST_F(UndoStack, PeekCopiesTheNewestPatch) {
    // Peek on a null list or an empty undo list returns null.
    EXPECT_EQ(mebo_undo_peek_patch(nullptr), nullptr);
    EXPECT_EQ(mebo_undo_peek_patch(stack->undo_list), nullptr);
    mebo_push_undo_state(state("aXa"), stack, 0);
    mebo_push_undo_state(state("aa"), stack, 0);
    int list_size = stack->undo_list->size;
    cbuffer *patch = mebo_undo_peek_patch(stack->undo_list);
    EXPECT_EQ(contents(patch), u32(3) + u32(1) + u32(1) + "\x01" "X" + u32(0));
    EXPECT_EQ(patch->position, 0);
    // Peek hands back a copy and leaves the list as it was, so the test frees the copy.
    EXPECT_EQ(stack->undo_list->size, list_size);
    mebo_destroy_buffer(patch);
    // Undo keeps the patch it applied.
    mebo_undo(stack);
    // After undo, last_patch holds the patch just applied, and the undo list is empty again.
    EXPECT_EQ(contents(stack->last_patch), u32(3) + u32(1) + u32(1) + "\x01" "X" + u32(0));
    EXPECT_EQ(stack->undo_list->size, 0);
}

TEST_F(UndoStack, ClearForgetsEverything) {
    mebo_push_undo_state(state("one"), stack, 0);
    mebo_push_undo_state(state("two"), stack, 0);
    mebo_clear_undo_stack(stack);
    EXPECT_EQ(mebo_undo(stack), nullptr);
    // Clearing leaves current as an empty buffer, not null.
    EXPECT_EQ(stack->current->size, 0);
    // The next push starts a new history.
    EXPECT_EQ(mebo_push_undo_state(state("three"), stack, 0), 0);
    // Clear and destroy both accept null.
    mebo_clear_undo_stack(nullptr);
    mebo_destroy_undo_stack(nullptr);
}

TEST(UndoPatch, DamagedPatchesNeverReadOutOfBounds) {
    cbuffer *base = state("base");
    std::string damaged[] = {
        "",
        "short",
        u32(100) + u32(0) + u32(0) + u32(0),       // body longer than its mask and bytes
        u32(3) + u32(0) + u32(0) + u32(1000),      // tail bigger than the patch
        u32(2) + u32(0) + u32(50) + u32(0),        // suffix beyond the base
        u32(0x7FFFFFFF) + u32(0) + u32(0) + u32(0),
        u32(3) + u32(0) + u32(0) + u32(0x80000000),  // a tail size that reads negative
    };
    // For each damaged patch, apply must still return a buffer; its contents are not checked.
    for (const std::string &bytes : damaged) {
        cbuffer *patch = state(bytes);
        cbuffer *result = mebo_apply_undo_patch(patch, base);
        ASSERT_NE(result, nullptr);
        mebo_destroy_buffer(result);
        mebo_destroy_buffer(patch);
    }
    mebo_destroy_buffer(base);
}
