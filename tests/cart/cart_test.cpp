// The cart object and its memory image: defaults, the mapping of every
// address in both directions, the shared sprite/map half, and destruction.
#include "cart/cart.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "cart/working_state.h"
#include "console/mem.h"
#include "console/state.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/undo.h"

namespace {

struct cart_fixture : ::testing::Test {
    vemox_cart *cart = nullptr;
    void SetUp() override {
        cart = mebo_create_vemox_cart();
        ASSERT_NE(cart, nullptr);
    }
    void TearDown() override { mebo_destroy_vemox_cart(cart); }
    int peek(int a) { return vemox_peek(nullptr, cart, a); }
    void poke(int a, int v) { vemox_poke(nullptr, cart, a, v); }
    int px(int x, int y) { return cart->gfx->rows[y][x]; }
    int cell(int x, int y) { return cart->map->rows[y][x]; }
};

using Cart = cart_fixture;

}  // namespace

TEST_F(Cart, NewCartHasTheDefaults) {
    EXPECT_EQ(cart->code[0], 0);
    EXPECT_EQ(mebo_block_length(cart->code) - MEBO_MALLOC_SLACK, CART_CODE_BLOCK);
    EXPECT_EQ(cart->gfx->width, 128);
    EXPECT_EQ(cart->gfx->height, 128);
    EXPECT_EQ(cart->map->width, 128);
    EXPECT_EQ(cart->map->height, 64);
    EXPECT_EQ(cart->label, nullptr);
    EXPECT_EQ(cart->version, 0);
    for (int s = 0; s < 64; s++) EXPECT_EQ(cart->sfx[s].speed, s == 0 ? 1 : 16);
    for (int p = 0; p < 64; p++) {
        for (int k = 0; k < 4; k++) EXPECT_EQ(cart->music[p][k], 0x41 + k);
        EXPECT_EQ(cart->music_flags[p], 0);
    }
    for (uint8_t m : cart->change_mask) EXPECT_EQ(m, 0xFF);
    for (cundostack *stack : cart->undo_stacks) EXPECT_NE(stack, nullptr);
    // Its memory image: speed bytes of sfx 0 and 1, music bytes, zeros elsewhere.
    EXPECT_EQ(peek(0x3241), 0x01);
    EXPECT_EQ(peek(0x3285), 0x10);
    EXPECT_EQ(peek(0x3100), 0x41);
    EXPECT_EQ(peek(0x3103), 0x44);
    EXPECT_EQ(peek(0x2000), 0);
}

TEST_F(Cart, EachAddressRangeLandsInItsField) {
    struct {
        int address, value;
        std::function<void(Cart *)> check;
    } cases[] = {
        {0x0000, 0x5A, [](Cart *t) { EXPECT_EQ(t->px(0, 0), 0xA); EXPECT_EQ(t->px(1, 0), 0x5); }},
        {0x0FFF, 0x21, [](Cart *t) { EXPECT_EQ(t->px(126, 63), 1); EXPECT_EQ(t->px(127, 63), 2); }},
        {0x1000 + 128 * 5 + 70, 0xAB,
         [](Cart *t) {
             EXPECT_EQ(t->cell(70, 37), 0xAB);
             EXPECT_EQ(t->px(12, 75), 0xB);
             EXPECT_EQ(t->px(13, 75), 0xA);
         }},
        {0x1FFF, 0x9C, [](Cart *t) { EXPECT_EQ(t->cell(127, 63), 0x9C); EXPECT_EQ(t->px(127, 127), 9); }},
        {0x2000, 0xFE, [](Cart *t) { EXPECT_EQ(t->cell(0, 0), 0xFE); }},
        {0x2FFF, 0x13, [](Cart *t) { EXPECT_EQ(t->cell(127, 31), 0x13); }},
        {0x30FF, 0x80, [](Cart *t) { EXPECT_EQ(t->cart->gff[255], 0x80); }},
        {0x3102, 0xC5,
         [](Cart *t) {
             EXPECT_EQ(t->cart->music[0][2], 0x45);
             EXPECT_EQ(t->cart->music_flags[0], 4);
         }},
        {0x31FF, 0x8F, [](Cart *t) { EXPECT_EQ(t->cart->music[63][3], 0x0F); EXPECT_EQ(t->cart->music_flags[63], 8); }},
        {0x3200 + 68 * 3 + 64, 0x0B, [](Cart *t) { EXPECT_EQ(t->cart->sfx[3].flags, 0x0A); EXPECT_EQ(t->cart->sfx[3].mode, 1); }},
        {0x3200 + 68 * 3 + 65, 0xEE, [](Cart *t) { EXPECT_EQ(t->cart->sfx[3].speed, 0xEE); }},
        {0x3200 + 68 * 3 + 66, 0x07, [](Cart *t) { EXPECT_EQ(t->cart->sfx[3].loop_start, 7); }},
        {0x42FF, 0x30, [](Cart *t) { EXPECT_EQ(t->cart->sfx[63].loop_end, 0x30); }},
        {0x3200 + 68 * 63 + 62, 0xC1,
         [](Cart *t) {
             EXPECT_EQ(t->cart->sfx[63].notes[31].pitch, 1);
             EXPECT_EQ(t->cart->sfx[63].notes[31].waveform, 3);
         }},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.address);
        poke(c.address, c.value);
        c.check(this);
        EXPECT_EQ(peek(c.address), c.value);
    }
}

TEST_F(Cart, NoteBytesPackIntoSixteenBits) {
    int a = 0x3200 + 68 * 5 + 2 * 7;  // sfx 5, note 7
    poke(a, 0x7F);
    poke(a + 1, 0x81);
    const sfx_note &n = cart->sfx[5].notes[7];
    EXPECT_EQ(n.pitch, 63);
    EXPECT_EQ(n.waveform, 5);
    EXPECT_EQ(n.volume, 0);
    EXPECT_EQ(n.effect, 0);
    EXPECT_EQ(n.custom, 0x80);
    EXPECT_EQ(peek(a), 0x7F);
    EXPECT_EQ(peek(a + 1), 0x81);
    // Bits 9-11 volume, 12-14 effect.
    poke(a + 1, 0x5A);
    EXPECT_EQ(n.volume, 5);
    EXPECT_EQ(n.effect, 5);
    EXPECT_EQ(n.custom, 0);
    EXPECT_EQ(n.waveform, 1);
}

TEST_F(Cart, EveryAddressOfTheImageIsLossless) {
    // Fill the whole image at random, then write every value at every address;
    // each write reads back and leaves every other byte as it was.
    std::vector<int> image(CART_IMAGE_SIZE);
    std::mt19937 rng(42);
    for (int a = 0; a < CART_IMAGE_SIZE; a++) poke(a, image[a] = (int)(rng() & 0xFF));
    for (int a = 0; a < CART_IMAGE_SIZE; a++) ASSERT_EQ(peek(a), image[a]) << a;
    for (int a = 0; a < CART_IMAGE_SIZE; a++) {
        for (int v = 0; v < 256; v++) {
            poke(a, v);
            ASSERT_EQ(peek(a), v) << a;
        }
        poke(a, image[a]);
        if (a > 0) {
            ASSERT_EQ(peek(a - 1), image[a - 1]) << a;
        }
        if (a + 1 < CART_IMAGE_SIZE) {
            ASSERT_EQ(peek(a + 1), image[a + 1]) << a;
        }
    }
    for (int a = 0; a < CART_IMAGE_SIZE; a++) ASSERT_EQ(peek(a), image[a]) << a;
    // The map copy of the shared half followed every write.
    for (int a = 0x1000; a < 0x2000; a++) ASSERT_EQ(cell(a & 127, a >> 7), image[a]) << a;
}

TEST_F(Cart, RangesReadAndWriteAsByteByByte) {
    // Ranges that start and end inside sprite and map rows, across the
    // field borders, and the whole image; pixels above 15 are cut as a
    // single read cuts them.
    std::mt19937 rng(7);
    for (int a = 0; a < CART_IMAGE_SIZE; a++) poke(a, (int)(rng() & 0xFF));
    cart->gfx->rows[3][5] = 0x1F;
    cart->gfx->rows[100][127] = 0xFF;
    const struct {
        int address, count;
    } ranges[] = {{0, CART_IMAGE_SIZE}, {0, 1}, {0x3F, 3}, {0xC2, 1}, {0xFFF, 0x1002}, {0x1FFE, 5},
                  {0x207F, 0x102}, {0x2FFF, 3}, {0x30FF, 0x203}, {0x3233, 0x47}, {0x42F0, 0x10}};
    for (const auto &r : ranges) {
        std::vector<uint8_t> got(r.count, 0xEE);
        cart_image_read_range(cart, r.address, got.data(), r.count);
        for (int i = 0; i < r.count; i++)
            ASSERT_EQ(got[i], cart_image_read(cart, r.address + i)) << r.address << "+" << i;
    }
    // Writing a range leaves the cart as writing its bytes one by one does,
    // the map's copy of the shared half included.
    vemox_cart *one_by_one = mebo_create_vemox_cart();
    ASSERT_NE(one_by_one, nullptr);
    for (int a = 0; a < CART_IMAGE_SIZE; a++) cart_image_write(one_by_one, a, cart_image_read(cart, a));
    for (const auto &r : ranges) {
        std::vector<uint8_t> bytes(r.count);
        for (uint8_t &b : bytes) b = (uint8_t)(rng() & 0xFF);
        cart_image_write_range(cart, r.address, bytes.data(), r.count);
        for (int i = 0; i < r.count; i++) cart_image_write(one_by_one, r.address + i, bytes[i]);
        for (int a = 0; a < CART_IMAGE_SIZE; a++)
            ASSERT_EQ(cart_image_read(cart, a), cart_image_read(one_by_one, a)) << r.address << ": " << a;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 128; x++) ASSERT_EQ(cell(x, y), one_by_one->map->rows[y][x]) << x << "," << y;
    }
    mebo_destroy_vemox_cart(one_by_one);
}

TEST_F(Cart, AddressesPastTheImageReadZeroAndDropWrites) {
    poke(0x42FF, 0x55);
    for (int a : {0x4300, 0x4301, 0x5FFF, 0x8000, 0xFFFF}) {
        poke(a, 0xFF);
        EXPECT_EQ(peek(a), 0);
    }
    EXPECT_EQ(peek(0x42FF), 0x55);
    // Only the low 16 bits of an address count.
    EXPECT_EQ(peek(0x10000 + 0x42FF), 0x55);
    EXPECT_EQ(vemox_peek(nullptr, nullptr, 0x3000), 0);
}

TEST_F(Cart, SharedHalfFollowsTheLoadRule) {
    // Sprite half only: the map rows are rebuilt from it.
    cart->gfx->rows[64][0] = 3;
    cart->gfx->rows[64][1] = 12;
    cart->gfx->rows[127][126] = 15;
    cart->gfx->rows[127][127] = 1;
    sync_shared_data_on_load(cart);
    EXPECT_EQ(cell(0, 32), 0xC3);
    EXPECT_EQ(cell(127, 63), 0x1F);

    // A non-zero map cell wins: the sprite half is rebuilt from the map.
    mebo_clear_bitmap(cart->map);
    cart->map->rows[40][100] = 0x7E;
    sync_shared_data_on_load(cart);
    int row = 64 + 2 * (40 - 32) + (100 >> 6), x = (2 * 100) & 0x7E;
    EXPECT_EQ(px(x, row), 0xE);
    EXPECT_EQ(px(x + 1, row), 0x7);
    EXPECT_EQ(px(0, 64), 0);  // the old sprite half is gone
    EXPECT_EQ(px(127, 127), 0);

    // Both directions agree with the memory image.
    for (int a = 0x1000; a < 0x2000; a++) poke(a, a * 7);
    mebo_clear_bitmap(cart->map);
    sync_shared_gfx_to_map(cart);
    for (int a = 0x1000; a < 0x2000; a++) ASSERT_EQ(cell(a & 127, a >> 7), (a * 7) & 0xFF);
    for (int y = 64; y < 128; y++)
        for (int xx = 0; xx < 128; xx++) cart->gfx->rows[y][xx] = 0;
    sync_shared_map_to_gfx(cart);
    for (int a = 0x1000; a < 0x2000; a++) ASSERT_EQ(peek(a), (a * 7) & 0xFF);
}

TEST(CartLifecycle, DestroyClearsTheConsolesCartAndFreesEverything) {
    cart_release_kept_records();
    int live = mebo_items_created;
    vemox_cart *cart = mebo_create_vemox_cart();
    ASSERT_NE(cart, nullptr);
    cart->label = mebo_create_bitmap(128, 128, 8);
    wcart.cart = cart;
    mebo_destroy_vemox_cart(cart);
    EXPECT_EQ(wcart.cart, nullptr);
    // The label goes at once; the record (its two sheets) is kept for the
    // thread's next cart until released.
    EXPECT_EQ(mebo_items_created, live + 2);
    cart_release_kept_records();
    EXPECT_EQ(mebo_items_created, live);

    vemox_cart *other = mebo_create_vemox_cart();
    vemox_cart *kept = mebo_create_vemox_cart();
    wcart.cart = kept;
    mebo_destroy_vemox_cart(other);
    EXPECT_EQ(wcart.cart, kept);
    mebo_destroy_vemox_cart(kept);
    mebo_destroy_vemox_cart(nullptr);
    EXPECT_EQ(wcart.cart, nullptr);

    // Two records are kept at most: a third given back is freed.
    vemox_cart *three[3];
    for (vemox_cart *&c : three) c = mebo_create_vemox_cart();
    for (vemox_cart *c : three) mebo_destroy_vemox_cart(c);
    EXPECT_EQ(mebo_items_created, live + 4);
    cart_release_kept_records();
    EXPECT_EQ(mebo_items_created, live);
}

// A record given back serves the thread's next cart, which is then as a
// new record is in every part: no byte, sheet or record of the last cart
// shows through.
TEST(CartLifecycle, AKeptRecordServesTheNextCartAsNew) {
    cart_release_kept_records();
    vemox_cart *fresh = mebo_create_vemox_cart();
    vemox_cart *used = mebo_create_vemox_cart();
    ASSERT_TRUE(fresh && used);
    std::memset(used->code, 'x', CART_CODE_BLOCK - 1);
    for (int a = 0; a < CART_IMAGE_SIZE; a++) cart_image_write(used, a, a * 7 + 1);
    std::memset(used->change_mask, 0x5A, sizeof used->change_mask);
    used->label = mebo_create_bitmap(128, 128, 8);
    used->version = 41;
    used->legacy_applied = 1;
    for (cbitmap *sheet : {used->gfx, used->map}) {
        mebo_set_clip(sheet, 3, 4, 5, 6);
        sheet->user = 9;
    }
    cbuffer *state = mebo_create_buffer(16);
    cbuffer_add_string(state, "a state");
    mebo_push_undo_state(state, used->undo_stacks[2], 0);
    used->undo_stacks[2]->tail_size = 5;

    mebo_destroy_vemox_cart(used);
    vemox_cart *again = mebo_create_vemox_cart();
    ASSERT_EQ(again, used);
    EXPECT_EQ(std::memcmp(again->code, fresh->code, CART_CODE_BLOCK), 0);
    for (int a = 0; a < CART_IMAGE_SIZE; a++) ASSERT_EQ(cart_image_read(again, a), cart_image_read(fresh, a)) << a;
    EXPECT_EQ(std::memcmp(again->change_mask, fresh->change_mask, sizeof fresh->change_mask), 0);
    EXPECT_EQ(again->label, nullptr);
    EXPECT_EQ(again->version, 0);
    EXPECT_EQ(again->legacy_applied, 0);
    for (cbitmap *sheet : {again->gfx, again->map}) {
        EXPECT_EQ(sheet->clip_x0, 0);
        EXPECT_EQ(sheet->clip_y0, 0);
        EXPECT_EQ(sheet->clip_x1, sheet->width);
        EXPECT_EQ(sheet->clip_y1, sheet->height);
        EXPECT_EQ(sheet->user, 0);
    }
    for (cundostack *stack : again->undo_stacks) {
        EXPECT_EQ(stack->current->size, 0);
        EXPECT_EQ(stack->tail_size, 0);
    }
    mebo_destroy_vemox_cart(again);
    mebo_destroy_vemox_cart(fresh);
    cart_release_kept_records();
}
