#pragma once
#include <cstdint>

// Blocks for the cart's script state, kept and reused as the state frees
// them, at addresses that repeat from run to run: one region whose start is aligned to 4 GiB, so that the low 32 bits of
// an address (what tables hash objects by) depend only on the order of
// requests. Freed blocks join their free neighbours and serve any size.
// Under the address checker only the bytes asked for are open: a step past
// them, or into a block given back, is reported as it would be on the heap.

// Reserves the region (giving up one held already); false when it cannot be
// had.
bool arena_open();
void arena_close();
// Forgets every block, so that the next requests get the addresses a fresh
// region would give. An arena left empty, by this or by the release of its
// last block in use, gives back to the system every page it touched but
// its first 4 MiB.
void arena_empty();
// As mebo_realloc and mebo_free, within the region; null when it is full.
void *arena_resize(void *block, int size);
void arena_release(void *block);
// Bytes carved from the region so far (what the run may have made resident),
// and bytes of the blocks in use; block heads included.
uint64_t arena_carved();
uint64_t arena_in_use();
// Most bytes carved since the arena's pages were last given back: what it
// holds touched.
uint64_t arena_touched();
// Gives back to the system the pages past the last block, then those inside
// the largest free blocks until `bytes` are given: room for a large block
// the host is about to take, so that the two do not hold the run's pages
// twice. They read as zeros when next touched. The bytes given.
uint64_t arena_give_back_idle(uint64_t bytes);
