/*
 * Tests the pod container: slots of typed item pointers, with an order array and a positions array
 * that stay inverse permutations and keep the used slots first. Items go in through cpod_add_item,
 * which grows the capacity. They leave through soft or full deletes, clear, or destroy. Types 100
 * and 250 reach a settable destroy callback. Pea pods carve fixed records from one block, and pod
 * sets hold pods in numbered entries. Most tests check that mebo_items_created returns to its
 * starting count.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "log_capture.h"

namespace {

// order and positions stay inverse permutations; used slots are typed.
void expect_consistent(cpod *pod) {
    // Positions from count up are the free slots, so a nonzero type there means a delete or clear
    // left a slot typed.
    for (int p = 0; p < pod->capacity; p++) {
        ASSERT_EQ(pod->positions[pod->order[p]], p);
        if (p >= pod->count) {
            EXPECT_EQ(pod->types[pod->order[p]], 0);
        }
    }
}

// Global, so that a plain function pointer can record into it; cleared before each use.
std::vector<std::pair<void *, int>> destroyed;
void record_destroy(void *item, int type) { destroyed.emplace_back(item, type); }

}  // namespace

TEST(Pod, GrowsAndHandsOutSlotsInOrder) {
    int before = mebo_items_created;
    cpod *pod = mebo_create_pod(0);
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(pod->capacity, 0);
    EXPECT_EQ(pod->name[0], 0);
    EXPECT_EQ(mebo_items_created, before + 1);
    static int things[40];
    // The capacity expected after each add: it grows from 0 to 8 on the first add, to 20 on the
    // ninth, and to 38 on the twenty-first.
    const int capacities[] = {8, 8, 8, 8, 8, 8, 8, 8, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 20, 38};
    for (int i = 0; i < 21; i++) {
        EXPECT_EQ(cpod_add_item(pod, CPOD_APPLICATION + 1, &things[i]), i);
        EXPECT_EQ(pod->capacity, capacities[i]);
    }
    expect_consistent(pod);
    // Type 0 matches any type; a wrong type, an index past the slots, a negative index or a null
    // pod gives null.
    EXPECT_EQ(cpod_get_item(pod, 3, 0), &things[3]);
    EXPECT_EQ(cpod_get_item(pod, 3, CPOD_APPLICATION + 1), &things[3]);
    EXPECT_EQ(cpod_get_item(pod, 3, CPOD_BITMAP), nullptr);
    EXPECT_EQ(cpod_get_item(pod, 21, 0), nullptr);
    EXPECT_EQ(cpod_get_item(pod, -1, 0), nullptr);
    EXPECT_EQ(cpod_get_item(nullptr, 0, 0), nullptr);

    // The last slot freed is the first taken again; the last used entry of
    // the order fills the gap.
    cpod_delete_item_soft(pod, 4);
    cpod_delete_item_soft(pod, 9);
    expect_consistent(pod);
    EXPECT_EQ(pod->count, 19);
    // Deleting slot 4 moves the last used entry, 20, into order position 4; deleting 9 then moves
    // 19 into position 9.
    EXPECT_EQ(pod->order[4], 20);
    EXPECT_EQ(pod->order[9], 19);
    // Slot 9 was freed last, so it is taken first, then slot 4.
    EXPECT_EQ(cpod_add_item(pod, CPOD_APPLICATION + 1, &things[30]), 9);
    EXPECT_EQ(cpod_add_item(pod, CPOD_APPLICATION + 1, &things[31]), 4);
    cpod_delete_item_soft(pod, 4);
    cpod_delete_item_soft(pod, 4);  // already free: left alone
    // 21 added, two deleted, two re-added, one deleted: 20.
    EXPECT_EQ(pod->count, 20);
    expect_consistent(pod);

    cpod_set_size(pod, 10);  // smaller: nothing
    EXPECT_EQ(pod->capacity, 38);
    // Growing must keep the new free positions untyped and the permutation whole.
    cpod_set_size(pod, 50);
    EXPECT_EQ(pod->capacity, 50);
    expect_consistent(pod);
    mebo_destroy_pod(pod);
    // The pod itself counts as one created item.
    EXPECT_EQ(mebo_items_created, before);
}

TEST(Pod, DestroysItemsByTypeNewestFirst) {
    int items_before = mebo_items_created;
    int bytes_before = mebo_total_malloced;
    cpod *pod = mebo_create_pod(2);
    cpod_add_item(pod, CPOD_BITMAP, mebo_create_bitmap(4, 4, 8));
    cpod_add_item(pod, CPOD_PALETTE, mebo_create_palette());
    cpod_add_item(pod, CPOD_MEMORY, mebo_malloc(100));
    cpod_add_item(pod, CPOD_STREAM, mebo_create_buffer(10));
    cpod *inner = mebo_create_pod(1);
    cpod_add_item(inner, CPOD_BITMAP, mebo_create_bitmap(1, 1, 32));
    cpod_add_item(pod, CPOD_POD, inner);
    static int a, b;
    cpod_add_item(pod, 100, &a);
    cpod_add_item(pod, 250, &b);
    cpod_add_item(pod, 40, &a);  // unassigned type: nothing to destroy

    destroyed.clear();
    mebo_set_destroy_item_func(record_destroy);
    mebo_destroy_pod(pod);
    mebo_set_destroy_item_func(nullptr);
    // Type 40 never reaches the callback; 100 and 250 arrive newest first.
    ASSERT_EQ(destroyed.size(), 2u);
    EXPECT_EQ(destroyed[0], std::make_pair((void *)&b, 250));
    EXPECT_EQ(destroyed[1], std::make_pair((void *)&a, 100));
    EXPECT_EQ(mebo_items_created, items_before);
    // Framework items are freed by the pod, the inner pod's bitmap included, so no byte stays
    // allocated.
    EXPECT_EQ(mebo_total_malloced, bytes_before);
}

TEST(Pod, DeleteAndClear) {
    int before = mebo_items_created;
    cpod *pod = mebo_create_pod(4);
    strcpy(pod->name, "kept");
    for (int i = 0; i < 3; i++) cpod_add_item(pod, CPOD_BITMAP, mebo_create_bitmap(2, 2, 8));
    cpod_delete_item(pod, 1);
    EXPECT_EQ(pod->count, 2);
    // A full delete destroys the item: the pod and three bitmaps were four, now three.
    EXPECT_EQ(mebo_items_created, before + 3);
    cpod_delete_item(pod, 1);   // free: left alone
    cpod_delete_item(pod, 99);  // not a slot
    cpod_clear(pod);
    EXPECT_EQ(pod->count, 0);
    EXPECT_EQ(pod->capacity, 4);
    EXPECT_STREQ(pod->name, "kept");
    // Clear destroys every item but keeps the capacity and name; only the pod stays counted.
    EXPECT_EQ(mebo_items_created, before + 1);
    expect_consistent(pod);
    // After clear the order is the identity again.
    for (int i = 0; i < 4; i++) EXPECT_EQ(pod->order[i], i);
    mebo_destroy_pod(pod);
    mebo_destroy_pod(nullptr);
}

TEST(Pod, BadArgumentsAreLoggedNotRefused) {
    log_capture log;
    cpod *pod = mebo_create_pod(0);
    static int x;
    // Type 0 and a null item are logged, yet still take slots 0 and 1.
    EXPECT_EQ(cpod_add_item(pod, 0, &x), 0);
    EXPECT_EQ(cpod_add_item(pod, CPOD_MEMORY, nullptr), 1);
    EXPECT_TRUE(log.has("\nAssertion failed: Bad cpod_add_item type\n"));
    EXPECT_TRUE(log.has("\nAssertion failed: Bad cpod_add_item\n"));
    // The slot stored with type 0 stays counted through the destroy loop.
    mebo_destroy_pod(pod);
    EXPECT_TRUE(log.has("mebo_destroy_pod: cpod->items != 0\n"));
}

TEST(PeaPod, FixedRecordsInOneBlock) {
    int before = mebo_items_created;
    // Zero records gives no pea pod.
    EXPECT_EQ(mebo_create_pea_pod(0, 8), nullptr);
    cpod *pea = mebo_create_pea_pod(3, 24);
    ASSERT_NE(pea, nullptr);
    uint8_t *block = (uint8_t *)pea->items[0];
    // Record i sits at block plus 24 times i.
    for (int i = 0; i < 3; i++) EXPECT_EQ(pea->items[i], block + 24 * i);
    EXPECT_EQ(cpod_first(pea), nullptr);
    EXPECT_EQ(cpod_get_free_item(pea), 0);
    EXPECT_EQ(cpod_get_free_item(pea), 1);
    EXPECT_EQ(cpod_get_free_item(pea), 2);
    // The records are handed out in position order, and -1 comes once all three are used.
    EXPECT_EQ(cpod_get_free_item(pea), -1);
    static int foreign;
    // A pointer from outside the block is refused, and count is unchanged.
    EXPECT_EQ(cpod_add_item(pea, CPOD_APPLICATION, &foreign), -1);
    EXPECT_EQ(pea->count, 3);
    EXPECT_EQ(pea->types[1], CPOD_RESERVED);
    // 48 bytes in is record 2; 72 bytes in is past the block.
    EXPECT_EQ(cpod_get_item_index(pea, block + 48), 2);
    EXPECT_EQ(cpod_get_item_index(pea, block + 72), -1);

    // Walk from the last used position down to position 0.
    cpod_delete_item(pea, 0);  // order is now 2, 1 | 0
    std::vector<void *> seen;
    // First yields position 1 (record 1), then position 0 (record 2).
    for (void *r = cpod_first(pea); r; r = cpod_next(pea, r)) seen.push_back(r);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0], block + 24);
    EXPECT_EQ(seen[1], block + 48);
    // The freed record 0 is handed out again.
    EXPECT_EQ(cpod_get_free_item(pea), 0);

    cpod_clear(pea);
    EXPECT_EQ(pea->count, 0);
    // Clear keeps the records' pointers into the block.
    EXPECT_EQ(pea->items[2], block + 48);
    cpod_set_size(pea, 10);
    // A pea pod never grows.
    EXPECT_EQ(pea->capacity, 3);
    mebo_destroy_pod(pea);
    EXPECT_EQ(mebo_items_created, before);
}

TEST(PodSet, InitAndClear) {
    int before = mebo_items_created;
    cpod_set set;
    // Init nulls every entry; clear destroys each pod present with its items and nulls the entry.
    cpod_set_init(set);
    for (int i = 0; i < CPOD_SET_SIZE; i++) EXPECT_EQ(set[i], nullptr);
    set[5] = mebo_create_pod(1);
    cpod_add_item(set[5], CPOD_PALETTE, mebo_create_palette());
    set[255] = mebo_create_pea_pod(2, 4);
    cpod_set_clear(set);
    EXPECT_EQ(set[5], nullptr);
    EXPECT_EQ(set[255], nullptr);
    EXPECT_EQ(mebo_items_created, before);
}
