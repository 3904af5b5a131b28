/*
 * Keeps typed items in numbered slots held in four parallel arrays: `items`, `types`, `order` and
 * `positions`. `order` lists the used slots first and the free ones after, and `positions` is its
 * inverse, so taking the next free slot and freeing any slot each cost a constant number of swaps.
 * Removing an item hands it to its own subsystem's destroyer by type code, or to the application's
 * hook for codes from `CPOD_APPLICATION` up. A pea pod points each slot at a fixed record inside
 * one block, so its slots never move and are never destroyed one by one.
 */
#include "framework/pod.h"

#include <cstdint>
#include <cstdio>

#include "framework/anim.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/model.h"
#include "framework/sound_hooks.h"
#include "framework/voxmap.h"

// Called for items of type `CPOD_APPLICATION` and up; while it is null, such items are only
// dropped from their slot.
static mebo_destroy_item_func_t mebo_destroy_item_func;

static void assertion_failed(const char *what) {
    char line[256];
    snprintf(line, sizeof line, "\nAssertion failed: %s\n", what);
    mebo_debug(line);
}

// Within `from..to-1`, `order` and `positions` become the identity, so free slots are handed out
// in slot order.
static void mark_free(cpod *pod, int from, int to) {
    for (int i = from; i < to; i++) {
        pod->types[i] = CPOD_FREE;
        pod->order[i] = i;
        pod->positions[i] = i;
    }
}

// Grows the four slot arrays to `capacity` slots; the new slots are free.
// False when the memory could not be had (the pod is left as it was).
static bool grow_slots(cpod *pod, int capacity) {
    int64_t bytes_items = (int64_t)capacity * (int64_t)sizeof(void *);
    int64_t bytes_ints = (int64_t)capacity * (int64_t)sizeof(int);
    // This ceiling keeps each byte count within the int that `mebo_realloc` takes.
    if (bytes_items > 0x3FFFFFF0) return false;
    void **items = (void **)mebo_realloc(pod->items, (int)bytes_items);
    if (!items) return false;
    pod->items = items;
    int *types = (int *)mebo_realloc(pod->types, (int)bytes_ints);
    // If a later `mebo_realloc` fails, the arrays grown so far stay larger but `capacity` is
    // unchanged, so only the old slots are ever used.
    if (!types) return false;
    pod->types = types;
    int *order = (int *)mebo_realloc(pod->order, (int)bytes_ints);
    if (!order) return false;
    pod->order = order;
    int *positions = (int *)mebo_realloc(pod->positions, (int)bytes_ints);
    if (!positions) return false;
    pod->positions = positions;
    for (int i = pod->capacity; i < capacity; i++) pod->items[i] = nullptr;
    mark_free(pod, pod->capacity, capacity);
    pod->capacity = capacity;
    return true;
}

cpod *mebo_create_pod(int capacity) {
    cpod *pod = (cpod *)mebo_malloc((int)sizeof(cpod));
    if (!pod) return nullptr;
    if (capacity > 0 && !grow_slots(pod, capacity)) {
        mebo_free(pod->items);
        mebo_free(pod->types);
        mebo_free(pod->order);
        mebo_free(pod->positions);
        mebo_free(pod);
        return nullptr;
    }
    mebo_items_created++;
    return pod;
}

cpod *mebo_create_pea_pod(int capacity, int item_size) {
    // Checks the product as well, so that the single record block's size fits an int.
    if (capacity < 1 || item_size < 1 || (int64_t)capacity * item_size > 0x3FFFFFF0) return nullptr;
    cpod *pod = mebo_create_pod(capacity);
    if (!pod) return nullptr;
    uint8_t *block = (uint8_t *)mebo_malloc(capacity * item_size);
    if (!block) {
        // Setting `pea` makes `mebo_destroy_pod` skip destroying the slots' null items.
        pod->pea = 1;
        mebo_destroy_pod(pod);
        return nullptr;
    }
    for (int i = 0; i < capacity; i++) pod->items[i] = block + (size_t)i * item_size;
    pod->pea = 1;
    pod->pea_item_size = item_size;
    return pod;
}

void cpod_set_size(cpod *pod, int capacity) {
    // A pea pod's records live in one block and never move.
    if (!pod || pod->pea || capacity <= pod->capacity) return;
    grow_slots(pod, capacity);
}

// Takes the first free slot; -1 when none can be had.
static int take_slot(cpod *pod) {
    if (pod->count >= pod->capacity) {
        if (pod->pea) return -1;
        // Grows by half plus 8, for example 10 slots to 23, or 0 slots to 8.
        int64_t grown = (int64_t)pod->capacity + pod->capacity / 2 + 8;
        if (grown > INT32_MAX || !grow_slots(pod, (int)grown)) return -1;
    }
    pod->count++;
    // Position `count` held the first free slot before the increment.
    return pod->order[pod->count - 1];
}

int cpod_add_item(cpod *pod, int type, void *item) {
    if (type == 0) assertion_failed("Bad cpod_add_item type");
    if (!item) assertion_failed("Bad cpod_add_item");
    int slot = take_slot(pod);
    if (slot < 0) return -1;
    // A pea pod's slots keep pointing into its block.
    if (!pod->pea) pod->items[slot] = item;
    pod->types[slot] = type;
    return slot;
}

int cpod_get_free_item(cpod *pod) {
    int slot = take_slot(pod);
    if (slot >= 0) pod->types[slot] = CPOD_RESERVED;
    return slot;
}

void *cpod_get_item(cpod *pod, int slot, int type) {
    if (!pod || slot < 0 || slot >= pod->count) return nullptr;
    // A `type` of 0 matches a slot of any type.
    if (type != 0 && pod->types[slot] != type) return nullptr;
    return pod->items[slot];
}

int cpod_get_item_index(cpod *pod, void *record) {
    if (!pod || !pod->pea || !record) return -1;
    int64_t offset = (uint8_t *)record - (uint8_t *)pod->items[0];
    if (offset < 0 || offset >= (int64_t)pod->capacity * pod->pea_item_size) return -1;
    // For example, with 16-byte records an offset of 48 gives slot 3.
    return (int)(offset / pod->pea_item_size);
}

void *cpod_first(cpod *pod) {
    if (!pod || pod->count <= 0) return nullptr;
    // Walks `order` from position `count-1` down, so the most recently added item comes first.
    return pod->items[pod->order[pod->count - 1]];
}

void *cpod_next(cpod *pod, void *record) {
    // Finds the slot from the record's address, so only pea pods can be walked this way.
    int slot = cpod_get_item_index(pod, record);
    if (slot < 0) return nullptr;
    int position = pod->positions[slot];
    if (position <= 0) return nullptr;
    return pod->items[pod->order[position - 1]];
}

// The freed slot becomes the first free position; the last used entry of
// the order fills its place.
static void free_slot(cpod *pod, int s) {
    pod->types[s] = CPOD_FREE;
    pod->count--;
    // Example: count 3, `order` [5,2,7], freeing slot 2 at position 1 sets count to 2, `order` to
    // [5,7,2], `positions[7]` to 1 and `positions[2]` to 2.
    int last = pod->order[pod->count];
    pod->order[pod->count] = s;
    pod->order[pod->positions[s]] = last;
    pod->positions[last] = pod->positions[s];
    pod->positions[s] = pod->count;
}

static void destroy_item(void *item, int type) {
    if (type >= CPOD_APPLICATION) {
        if (mebo_destroy_item_func) mebo_destroy_item_func(item, type);
        return;
    }
    switch (type) {
    case CPOD_MEMORY: mebo_free(item); break;
    case CPOD_POD: mebo_destroy_pod((cpod *)item); break;
    case CPOD_BITMAP: mebo_destroy_bitmap((cbitmap *)item); break;
    case CPOD_PALETTE: mebo_destroy_palette((cpalette *)item); break;
    case CPOD_MODEL: mebo_destroy_model((cmodel *)item); break;
    case CPOD_MATERIAL: mebo_destroy_material((cmaterial *)item); break;
    case CPOD_ANIM: mebo_destroy_anim((canim *)item); break;
    case CPOD_VOXMAP: mebo_destroy_voxmap((cvoxmap *)item); break;
    // Only the sound engine makes these, so its hooks are set.
    case CPOD_SOUND: mebo_sound.destroy_sound((csound *)item); break;
    case CPOD_SYNTH: mebo_sound.destroy_synth((csynth *)item); break;
    case CPOD_STREAM: mebo_fclose((cfile *)item); break;
    default: break;  // types without an item of this system's own
    }
}

// Destroys the item of a used slot by its type and frees the slot, unless
// the destroy function already did.
static void destroy_slot(cpod *pod, int s) {
    int type = pod->types[s];
    if (type == CPOD_FREE) return;
    if (!pod->pea) destroy_item(pod->items[s], type);
    // The destroyer may already have freed the slot through `cpod_delete_item_soft`; freeing it
    // twice would decrement `count` twice.
    if (pod->types[s] != CPOD_FREE) free_slot(pod, s);
}

void cpod_delete_item(cpod *pod, int slot) {
    if (!pod || slot < 0 || slot >= pod->capacity) return;
    destroy_slot(pod, slot);
}

void cpod_delete_item_soft(cpod *pod, int slot) {
    if (!pod || slot < 0 || slot >= pod->capacity || pod->types[slot] == CPOD_FREE) return;
    // Frees the slot without destroying its item, which stays with the caller.
    free_slot(pod, slot);
}

// Destroys the items newest first, then marks every slot free; count keeps
// any slot that could not be freed.
static void destroy_all_items(cpod *pod) {
    int n = pod->count;
    // Capped at the starting count, so a slot that is never freed cannot make the loop run
    // forever.
    for (int i = 0; i < n && pod->count > 0; i++) destroy_slot(pod, pod->order[pod->count - 1]);
    mark_free(pod, 0, pod->capacity);
}

void cpod_clear(cpod *pod) {
    if (!pod) return;
    destroy_all_items(pod);
    // After `mark_free` every slot is free, so `count` is reset to match.
    pod->count = 0;
}

static void free_pod_record(cpod *pod) {
    mebo_fclose(pod->file_bytes);
    // For a pea pod, `items[0]` is the start of its one record block.
    if (pod->pea && pod->capacity > 0) mebo_free(pod->items[0]);
    mebo_free(pod->items);
    mebo_free(pod->types);
    mebo_free(pod->order);
    mebo_free(pod->positions);
    mebo_free(pod);
    mebo_items_created--;
}

void mebo_destroy_pod(cpod *pod) {
    if (!pod) return;
    if (!pod->pea) {
        destroy_all_items(pod);
        if (pod->count != 0) mebo_debug("mebo_destroy_pod: cpod->items != 0\n");
    }
    free_pod_record(pod);
}

void mebo_set_destroy_item_func(mebo_destroy_item_func_t func) { mebo_destroy_item_func = func; }

void cpod_set_init(cpod_set set) {
    for (int i = 0; i < CPOD_SET_SIZE; i++) set[i] = nullptr;
}

void cpod_set_clear(cpod_set set) {
    for (int i = 0; i < CPOD_SET_SIZE; i++) {
        // Null entries are passed over by `mebo_destroy_pod`'s null check.
        mebo_destroy_pod(set[i]);
        set[i] = nullptr;
    }
}
