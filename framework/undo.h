#pragma once
// Undo and redo history over byte-string states.
//
// The stack keeps the present state whole and, for every step back or
// forward, a patch that rebuilds the neighbouring state from the present one:
// the common prefix and suffix by length, the differing middle bytes under a
// bit mask, and a tail of fixed size stored whole.
#include "framework/disk.h"

struct cundostack {
    cbuffer *redo_list;   // patches that step forward, as list entries
    cbuffer *undo_list;   // patches that step back, as list entries
    cbuffer *current;     // the present state, whole
    cbuffer *last_patch;  // the patch most recently taken from a list and applied
    int tail_size;        // bytes at the end of every state stored whole
};

// Four empty buffers, tail size 0; null when memory runs out.
cundostack *mebo_create_undo_stack();
void mebo_destroy_undo_stack(cundostack *stack);
// Empties all four buffers, the current state too.
void mebo_clear_undo_stack(cundostack *stack);

// Records a new state (the stack takes the buffer over). compare_length k
// picks the bytes that decide whether the state is new: k > 0 the first k,
// k = 0 all, k < 0 all but the last -k. Returns 1 when a step was recorded;
// 0 for the first state, for a state equal to the current one, and for a
// state shorter than the tail size (which is refused).
int mebo_push_undo_state(cbuffer *state, cundostack *stack, int compare_length);

// Steps back (forward); returns the new current state, owned by the stack
// and valid until the next push, undo, redo, clear or destroy. Null, with
// nothing changed, when there is no step.
cbuffer *mebo_undo(cundostack *stack);
cbuffer *mebo_redo(cundostack *stack);

// A new buffer holding a copy of the list's newest patch (position 0), the
// list unchanged; null for a null or empty list. The caller destroys it.
cbuffer *mebo_undo_peek_patch(cbuffer *list);

// The patch that rebuilds old_state from new_state, both with the given tail
// size; an empty patch when either is shorter than the tail.
cbuffer *mebo_make_undo_patch(cbuffer *old_state, cbuffer *new_state, int tail_size);
// The state a patch rebuilds from base (position 0); an empty state for a
// patch too short to hold its header.
cbuffer *mebo_apply_undo_patch(cbuffer *patch, cbuffer *base);
