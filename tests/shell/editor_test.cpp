// Moving sprites in the sheet, with their flags and the map cells that show
// them.
#include <gtest/gtest.h>

#include "cart/cart.h"
#include "cart/working.h"
#include "framework/gfx.h"
#include "shell/editor_state.h"

TEST(MoveMapSprites, SpritesFlagsAndCellsMoveTogether) {
    vemox_cart *cart = mebo_create_vemox_cart();
    pitem[0].cart = cart;
    pitems = 1;
    init_editor_state();
    for (int py = 0; py < 8; py++)
        for (int px = 0; px < 16; px++) cart->gfx->rows[py][8 + px] = (uint8_t)(px < 8 ? 5 : 6);  // sprites 1, 2
    cart->gff[1] = 3;
    cart->gff[2] = 4;
    cart->map->rows[0][0] = 1;
    cart->map->rows[0][1] = 2;
    cart->map->rows[0][2] = 7;
    cart->map->rows[40][0] = 2;  // the shared half is renumbered only inside rows 0-31
    sync_shared_map_to_gfx(cart);

    editor.current_sprite = 17;
    const int rect[4] = {8, 0, 16, 8};
    move_map_sprites(rect);
    EXPECT_EQ(cart->gfx->rows[0][8], 0) << "the source is cleared";
    EXPECT_EQ(cart->gfx->rows[8][8], 5) << "sprite 17 holds old sprite 1";
    EXPECT_EQ(cart->gfx->rows[8][16], 6);
    EXPECT_EQ(cart->gff[1], 0);
    EXPECT_EQ(cart->gff[17], 3);
    EXPECT_EQ(cart->gff[18], 4);
    EXPECT_EQ(cart->map->rows[0][0], 17);
    EXPECT_EQ(cart->map->rows[0][1], 18);
    EXPECT_EQ(cart->map->rows[0][2], 7);
    EXPECT_EQ(cart->map->rows[40][0], 2);

    const int small[4] = {0, 0, 7, 8};
    move_map_sprites(small);  // under one sprite: nothing
    EXPECT_EQ(cart->gfx->rows[8][8], 5);
    pitem[0].cart = nullptr;
    mebo_destroy_vemox_cart(cart);
}
