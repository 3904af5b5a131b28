// A fresh cart and a reboot: the console holds the hook slots and reaches the
// shell's editors, boot and window title through its link.
#include "console/console_fixture.h"

#include "cart/image.h"
#include "cart/working_state.h"
#include "framework/ctext.h"
#include "shell/editor_state.h"
#include "shell/shell.h"

namespace {

using RebootTest = console_test;

TEST_F(RebootTest, AnInstalledCartStartsTheCodeTabsAndTheEditorsOver) {
    editor.current_sprite = 17;
    editor.zoom = 2;
    pstate.current_code_tab = 3;
    vemox_cart *cart = mebo_create_vemox_cart();
    std::snprintf(cart->code, CART_CODE_MAX + 1, "%s", "a=1\n-->8\nb=2");
    prepare_loaded_cart(cart, "game.vx");
    EXPECT_EQ(editor.current_sprite, 1);
    EXPECT_EQ(editor.zoom, 8);
    EXPECT_EQ(pstate.current_code_tab, 0);
    EXPECT_STREQ(pstate.code_tab[1]->text, "b=2");
}

TEST_F(RebootTest, ARebootForgetsTheFileAndHashesTheBootedCart) {
    std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "game.vx");
    std::snprintf(wcart.loaded_hash, sizeof wcart.loaded_hash, "ab");
    std::snprintf(wcart.last_cart_path, sizeof wcart.last_cart_path, "other.vx");
    wcart.busy_ticks = wcart.cart_swap_cooldown = wcart.cart_load_error = 4;
    editor.current_sprite = 17;
    pstate.current_code_tab = 3;
    reboot_machine();
    EXPECT_STREQ(wcart.working_filename, "");
    EXPECT_STREQ(wcart.loaded_hash, "");
    EXPECT_STREQ(wcart.last_cart_path, "");
    EXPECT_EQ(wcart.busy_ticks, 0);
    EXPECT_EQ(wcart.cart_swap_cooldown, 0);
    EXPECT_EQ(wcart.cart_load_error, 0);
    EXPECT_EQ(editor.current_sprite, 1);
    EXPECT_EQ(pstate.current_code_tab, 0);
    EXPECT_EQ(pstate.mode, VEMOX_MODE_BOOTING);
    // The boot marks the fresh sprite sheet; the saved hash is taken after it.
    char hash[VEMOX_HASH_SIZE];
    hash_cart(working_cart(), hash);
    EXPECT_STREQ(wcart.saved_hash, hash);
}

}  // namespace
