#pragma once
// The pod: a typed item container that owns its items and destroys each one
// by its type, and the pea pod, a fixed number of same-size records in one
// block.

// Item type codes.
enum cpod_item_type {
    CPOD_FREE = 0,
    CPOD_RESERVED = 1,  // taken by cpod_get_free_item, no item of its own
    CPOD_MEMORY = 2,    // block from mebo_malloc
    CPOD_POD = 3,
    CPOD_BITMAP = 4,
    CPOD_PALETTE = 5,
    CPOD_MODEL = 6,
    CPOD_MATERIAL = 7,
    CPOD_ANIM = 8,
    CPOD_SOUND = 9,
    CPOD_VOXMAP = 10,
    CPOD_SYNTH = 11,
    CPOD_STREAM = 12,   // a memory cfile
    CPOD_APPLICATION = 100  // and up: destroyed through mebo_destroy_item_func
};

struct cpod {
    void **items;    // one per slot
    int *types;      // one per slot; 0 for a free slot
    int *order;      // positions 0..count-1 hold the used slots, the rest the free ones
    int *positions;  // inverse of order
    int count;
    int capacity;
    int pea;
    int pea_item_size;
    char name[32];
    // The file's bytes the pod's streams refer to (mebo_load_pod_in_place),
    // freed with the pod; null for a pod whose items own their bytes.
    struct cfile *file_bytes;
};

// A pod set: exactly 256 pod pointers, null for an empty place.
enum { CPOD_SET_SIZE = 256 };
typedef cpod *cpod_set[CPOD_SET_SIZE];

typedef void (*mebo_destroy_item_func_t)(void *item, int type);

cpod *mebo_create_pod(int capacity);
cpod *mebo_create_pea_pod(int capacity, int item_size);
void mebo_destroy_pod(cpod *pod);
void cpod_set_size(cpod *pod, int capacity);
int cpod_add_item(cpod *pod, int type, void *item);
int cpod_get_free_item(cpod *pod);
void *cpod_get_item(cpod *pod, int slot, int type);
int cpod_get_item_index(cpod *pod, void *record);
void *cpod_first(cpod *pod);
void *cpod_next(cpod *pod, void *record);
void cpod_delete_item(cpod *pod, int slot);
void cpod_delete_item_soft(cpod *pod, int slot);
void cpod_clear(cpod *pod);
void mebo_set_destroy_item_func(mebo_destroy_item_func_t func);
void cpod_set_init(cpod_set set);
void cpod_set_clear(cpod_set set);
