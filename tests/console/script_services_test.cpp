// The console services the script language calls: cycle charges, the
// recorded assertion message and memory peeks over the cart.
#include <gtest/gtest.h>

#include "cart/cart.h"
#include "cart/working_state.h"
#include "console/mem.h"
#include "console/script_services.h"
#include "console/state.h"
#include "lua/lcpu.h"
#include "lua/lnum.h"

// spend_cpu(-5) adds nothing, and spend_cpu(0) still costs 2 cycles. spend_cpu(10) adds 20, so the
// script count and the system count both reach 22.
TEST(ScriptServices, SpendAndRefund) {
    // Both counters start from zero so that the expected totals can be exact.
    lua_reset_cpu_cycles();
    pstate.vemox_system_cycles = 0;
    spend_cpu(-5);
    EXPECT_EQ(lua_get_cpu_cycles(), 0);
    spend_cpu(0);
    EXPECT_EQ(lua_get_cpu_cycles(), 2);
    spend_cpu(10);
    EXPECT_EQ(lua_get_cpu_cycles(), 22);
    EXPECT_EQ(pstate.vemox_system_cycles, 22);
    // refund_cpu(-3) takes 6 cycles off the script count (22 to 16) but leaves the system count at
    // 22.
    refund_cpu(-3);
    EXPECT_EQ(lua_get_cpu_cycles(), 16);
    EXPECT_EQ(pstate.vemox_system_cycles, 22);
    lua_reset_cpu_cycles();
}

TEST(ScriptServices, PeeksReadTheCartBelow0x8000) {
    vemox_cart *cart = mebo_create_vemox_cart();
    ASSERT_NE(cart, nullptr);
    vemox_state saved = pstate;
    wcart.cart = cart;
    // This writes 0x11, 0x22, 0x33 and 0x44 to 0x1000 through 0x1003.
    for (int i = 0; i < 4; i++) cart_image_write(cart, 0x1000 + i, 0x11 * (i + 1));
    const lua_Number at = lua_int2number(0x1000);
    // peek_1 returns the byte as the integer part of a 16.16 number.
    EXPECT_EQ(vemox_peek_1(at), 0x11 << 16);
    EXPECT_EQ(vemox_peek_1(at + 0xFFFF), 0x11 << 16);  // the fraction is ignored
    // The two bytes are read low byte first: 0x11, 0x22 gives 0x2211.
    EXPECT_EQ(vemox_peek_2(at), 0x2211 << 16);
    // peek_4 puts all four bytes into the raw number: 0x4433 is the integer part and 0x2211 is the
    // fraction.
    EXPECT_EQ(vemox_peek_4(at), static_cast<lua_Number>(0x44332211));
    // Addresses of 0x8000 and above, and negative ones, read 0.
    EXPECT_EQ(vemox_peek_1(lua_int2number(0x8000)), 0);
    EXPECT_EQ(vemox_peek_4(lua_int2number(-1)), 0);
    // Through the operators once the hooks are installed.
    vx_num_hooks_t old = vx_num_hooks;
    vemox_install_num_hooks();
    // Once the hooks are installed, the PEEK2 operator reaches the same read as vemox_peek_2.
    EXPECT_EQ(luaO_arith(VX_OP_PEEK2, at, 0), 0x2211 << 16);
    lua_reset_cpu_cycles();
    // The square root charges 16 cycles when the hooks are in place.
    vx_fsqrt(lua_int2number(4));
    EXPECT_EQ(lua_get_cpu_cycles(), 16);
    vx_num_hooks = old;
    lua_reset_cpu_cycles();
    pstate = saved;
    mebo_destroy_vemox_cart(cart);
    EXPECT_EQ(vemox_peek_1(at), 0);  // no cart
}

// The recorded message keeps only the first 254 characters of a 400-character text, and a null
// pointer records an empty string.
TEST(ScriptServices, AssertMessageIsBounded) {
    std::string text(400, 'q');
    vemox_assert_message(text.c_str());
    EXPECT_EQ(std::string(vemox_last_assert_message()), text.substr(0, 254));
    vemox_assert_message(nullptr);
    EXPECT_STREQ(vemox_last_assert_message(), "");
}
