#include "framework/undo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "framework/disk.h"

// Size in bytes of the length word that follows every patch in a list.
static const int LIST_ENTRY_LENGTH_SIZE = 4;
// L, c and e at the start of a patch, the tail size at its end.
static const int PATCH_HEADER_SIZE = 12;
static const int PATCH_TRAILER_SIZE = 4;

static uint32_t read_u32_at(const cbuffer *b, int offset) {
    uint32_t v = 0;
    if (offset >= 0 && offset + 4 <= b->size)
        memcpy(&v, b->data + offset, 4);
    return v;
}

cundostack *mebo_create_undo_stack() {
    cundostack *stack = (cundostack *)mebo_malloc(sizeof(cundostack));
    if (!stack)
        return nullptr;
    stack->redo_list = mebo_create_buffer(0);
    stack->undo_list = mebo_create_buffer(0);
    stack->current = mebo_create_buffer(0);
    stack->last_patch = mebo_create_buffer(0);
    if (!stack->redo_list || !stack->undo_list || !stack->current || !stack->last_patch) {
        mebo_destroy_undo_stack(stack);
        return nullptr;
    }
    return stack;
}

void mebo_destroy_undo_stack(cundostack *stack) {
    if (!stack)
        return;
    mebo_destroy_buffer(stack->redo_list);
    mebo_destroy_buffer(stack->undo_list);
    mebo_destroy_buffer(stack->current);
    mebo_destroy_buffer(stack->last_patch);
    mebo_free(stack);
}

void mebo_clear_undo_stack(cundostack *stack) {
    if (!stack)
        return;
    mebo_clear_buffer(stack->redo_list);
    mebo_clear_buffer(stack->undo_list);
    mebo_clear_buffer(stack->current);
    mebo_clear_buffer(stack->last_patch);
}

cbuffer *mebo_make_undo_patch(cbuffer *old_state, cbuffer *new_state, int tail_size) {
    cbuffer *patch = mebo_create_buffer(0);
    if (!patch)
        return nullptr;
    const uint8_t *old_bytes = old_state->data;
    const uint8_t *new_bytes = new_state->data;
    int new_body = new_state->size - tail_size;
    int old_body = old_state->size - tail_size;
    int m = std::min(new_body, old_body);
    if (m < 0 || tail_size < 0)
        return patch;

    int prefix = 0;
    while (prefix < m && old_bytes[prefix] == new_bytes[prefix])
        prefix++;
    // The suffix may overlap the prefix; it never exceeds half of m rounded up.
    int suffix = 0;
    if (m > 0 && old_bytes[old_body - 1] == new_bytes[new_body - 1]) {
        suffix = 1;
        while (suffix < m - suffix && old_bytes[old_body - 1 - suffix] == new_bytes[new_body - 1 - suffix])
            suffix++;
    }
    int middle = old_body - prefix - suffix;

    mebo_fwrite_uint32((unsigned)old_body, patch);
    mebo_fwrite_uint32((unsigned)prefix, patch);
    mebo_fwrite_uint32((unsigned)suffix, patch);
    if (middle > 0) {
        auto supplied = [&](int k) {
            int g = prefix + k;
            return g >= new_body || new_bytes[g] != old_bytes[g];
        };
        for (int byte = 0; byte < (middle + 7) / 8; byte++) {
            int mask = 0;
            for (int bit = 0; bit < 8 && byte * 8 + bit < middle; bit++)
                if (supplied(byte * 8 + bit))
                    mask |= 1 << bit;
            mebo_fwrite_uint8(mask, patch);
        }
        for (int k = 0; k < middle; k++)
            if (supplied(k))
                mebo_fwrite_uint8(old_bytes[prefix + k], patch);
    }
    mebo_fwrite(old_bytes + old_body, 1, tail_size, patch);
    mebo_fwrite_int32(tail_size, patch);
    patch->position = 0;
    return patch;
}

cbuffer *mebo_apply_undo_patch(cbuffer *patch, cbuffer *base) {
    cbuffer *target = mebo_create_buffer(0);
    if (!target || patch->size < PATCH_HEADER_SIZE + PATCH_TRAILER_SIZE)
        return target;
    int tail_size = (int)read_u32_at(patch, patch->size - PATCH_TRAILER_SIZE);
    int length = (int)read_u32_at(patch, 0);
    int prefix = (int)read_u32_at(patch, 4);
    int suffix = (int)read_u32_at(patch, 8);
    // A damaged word may read negative: the sizes are worked out wide.
    long long base_body = (long long)base->size - tail_size;
    long long tail_start = (long long)patch->size - PATCH_TRAILER_SIZE - tail_size;
    if (tail_size < 0 || length < 0 || prefix < 0 || suffix < 0 || base_body < 0 || tail_start < PATCH_HEADER_SIZE ||
        (long long)length > 8LL * patch->size + 2LL * base_body || (long long)length + tail_size > MEBO_MAX_BLOCK)
        return target;  // not a patch made for this base
    // A real patch's body is its prefix and suffix (each at most the base's
    // body) and one mask bit per other byte, which bounds it as checked above.
    long long middle = (long long)length - prefix - suffix;
    int mask_bytes = middle > 0 ? (int)((middle + 7) / 8) : 0;
    const uint8_t *mask = patch->data + PATCH_HEADER_SIZE;
    int supplied = PATCH_HEADER_SIZE + mask_bytes;
    if (tail_start < supplied)
        return target;

    // Bytes outside the base or the patch's supplied area read as 0, so a
    // damaged list can give a wrong state but never a read out of bounds.
    auto base_byte = [&](long long g) { return g >= 0 && g < base_body ? base->data[g] : 0; };
    mebo_allocate_buffer_size(target, length + tail_size);
    int g = 0;
    for (; g < std::min(prefix, length); g++)
        mebo_fwrite_uint8(base_byte(g), target);
    for (; g < length; g++) {
        if (g < length - suffix) {
            int k = g - prefix;
            if (mask[k / 8] & (1 << (k % 8)))
                mebo_fwrite_uint8(supplied < tail_start ? patch->data[supplied++] : 0, target);
            else
                mebo_fwrite_uint8(base_byte(g), target);
        } else {
            mebo_fwrite_uint8(base_byte(base_body - (length - g)), target);
        }
    }
    mebo_fwrite(patch->data + tail_start, 1, tail_size, target);
    target->position = 0;
    return target;
}

// Appends a patch and its length to a list.
static void list_push(cbuffer *list, cbuffer *patch) {
    mebo_fwrite(patch->data, 1, patch->size, list);
    mebo_fwrite_int32(patch->size, list);
}

// The newest entry of a list: its offset and length; false when none.
static bool list_newest(const cbuffer *list, int *offset, int *length) {
    if (!list || list->size < LIST_ENTRY_LENGTH_SIZE)
        return false;
    int n = (int)read_u32_at(list, list->size - LIST_ENTRY_LENGTH_SIZE);
    int start = list->size - LIST_ENTRY_LENGTH_SIZE - n;
    if (n < 0 || start < 0)
        return false;
    *offset = start;
    *length = n;
    return true;
}

static cbuffer *copy_bytes(const uint8_t *data, int n) {
    cbuffer *b = mebo_create_buffer(n);
    if (b) {
        mebo_fwrite(data, 1, n, b);
        b->position = 0;
    }
    return b;
}

cbuffer *mebo_undo_peek_patch(cbuffer *list) {
    int offset, length;
    if (!list_newest(list, &offset, &length))
        return nullptr;
    return copy_bytes(list->data + offset, length);
}

int mebo_push_undo_state(cbuffer *state, cundostack *stack, int compare_length) {
    if (!state)
        return 0;
    if (!stack || state->size < stack->tail_size) {
        mebo_destroy_buffer(state);
        return 0;
    }
    cbuffer *current = stack->current;
    if (current->size == 0) {
        mebo_destroy_buffer(current);
        stack->current = state;
        return 0;
    }
    if (state->size == current->size) {
        int n = compare_length > 0 ? compare_length : state->size + compare_length;
        n = std::clamp(n, 0, state->size);
        if (memcmp(state->data, current->data, n) == 0) {
            mebo_destroy_buffer(state);
            return 0;
        }
    }
    cbuffer *patch = mebo_make_undo_patch(current, state, stack->tail_size);
    if (!patch) {
        mebo_destroy_buffer(state);
        return 0;
    }
    list_push(stack->undo_list, patch);
    mebo_destroy_buffer(patch);
    mebo_clear_buffer(stack->redo_list);
    mebo_destroy_buffer(current);
    stack->current = state;
    return 1;
}

// One step back or forward: the newest patch of source rebuilds the
// neighbouring state; the patch back to the present state goes to
// destination. Undo and redo differ only in the lists.
static cbuffer *undo_step(cundostack *stack, cbuffer *source, cbuffer *destination) {
    int offset, length;
    if (!stack || !list_newest(source, &offset, &length))
        return nullptr;
    cbuffer *taken = copy_bytes(source->data + offset, length);
    if (!taken)
        return nullptr;
    cbuffer *neighbour = mebo_apply_undo_patch(taken, stack->current);
    cbuffer *back = neighbour ? mebo_make_undo_patch(stack->current, neighbour, stack->tail_size) : nullptr;
    if (!back) {
        mebo_destroy_buffer(taken);
        mebo_destroy_buffer(neighbour);
        return nullptr;
    }
    source->size = offset;
    source->position = offset;
    mebo_destroy_buffer(stack->last_patch);
    stack->last_patch = taken;
    list_push(destination, back);
    mebo_destroy_buffer(back);
    mebo_destroy_buffer(stack->current);
    stack->current = neighbour;
    return neighbour;
}

cbuffer *mebo_undo(cundostack *stack) {
    return stack ? undo_step(stack, stack->undo_list, stack->redo_list) : nullptr;
}

cbuffer *mebo_redo(cundostack *stack) {
    return stack ? undo_step(stack, stack->redo_list, stack->undo_list) : nullptr;
}
