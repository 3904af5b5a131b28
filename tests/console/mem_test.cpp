// Console memory: every address read back through every reader, the side
// effects of each window, and the block operations.
#include <atomic>

#include "console/draw_fixture.h"
#include "lua/lrandom.h"
#include "lua/lnum.h"

using mem_test = draw_test;

// Mirrors the script's v(a), so the C side knows what was written: for 0x0100 it gives (0x700 + 1
// + 3) & 0xFF = 0x04, and the a >> 8 term keeps pages from repeating one another.
static int pattern_byte(int a) { return (a * 7 + (a >> 8) + 3) & 0xFF; }

TEST_F(mem_test, EveryAddressReadsBackThroughEveryReader) {
    // Every address by poke, as numbers -32768..32767 name them; 0x5F36
    // keeps bit 4 so the upper half stays enabled while it is written.
    ASSERT_EQ(run("poke(0x5f36, 16) local function v(a) return (a * 7 + (a >> 8) + 3) & 255 end "
                  "for i = -32768, 32767 do local a = i & 0xffff "
                  "if a == 0x5f36 then poke(a, v(a) | 16) else poke(a, v(a)) end end"),
              "");
    // A failed poke would leave an error request here; zero shows that every address, the upper
    // half included, took its byte.
    EXPECT_EQ(pstate.request, 0);
    int mismatches = 0;
    // Stops after five mismatches so a broken window reports a handful of addresses rather than
    // thousands.
    for (int a = 0; a < 0x10000 && mismatches < 5; a++) {
        int want = a == 0x5F36 ? (pattern_byte(a) | 16) : pattern_byte(a);
        int got = vemox_peek(&pstate, cart, a);
        // The operator's reader returns a 16.16 number, so shifting right by 16 leaves the byte in
        // the integer part.
        int op = vemox_peek_1(lua_int2number(a)) >> 16;
        if (got != want || op != want) {
            ADD_FAILURE() << std::hex << "address 0x" << a << ": wrote 0x" << want << ", peek 0x" << got
                          << ", operator 0x" << op;
            mismatches++;
        }
    }
    // The script functions and the operators agree everywhere.
    EXPECT_EQ(run("local bad = 0 for a = -32768, 32767 do "
                  "if peek(a) ~= @a or peek2(a) ~= %a or peek4(a) ~= $a then bad = bad + 1 end end return bad"),
              "0");
}

TEST_F(mem_test, WindowsDecodeIntoTheirStructures) {
    // Sprite sheet rows 64-127 share their bytes with map rows 32-63.
    vemox_poke(&pstate, cart, 0x1000, 0x21);
    // Low nibble is the left pixel: 0x21 gives pixel 0 the value 1 and pixel 1 the value 2, while
    // the map cell holds the whole byte.
    EXPECT_EQ(cart->gfx->rows[64][0], 1);
    EXPECT_EQ(cart->gfx->rows[64][1], 2);
    EXPECT_EQ(cart->map->rows[32][0], 0x21);
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x1000), 0x21);

    vemox_poke(&pstate, cart, 0x3100, 0xC5);
    // 0xC5 splits into its low seven bits (0x45) as the pattern entry and its top bit into bit 0
    // of that pattern's flags, and peek puts them back together.
    EXPECT_EQ(cart->music[0][0], 0x45);
    EXPECT_EQ(cart->music_flags[0] & 1, 1);
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x3100), 0xC5);

    vemox_poke(&pstate, cart, 0x3200, 0x4B);
    vemox_poke(&pstate, cart, 0x3201, 0x9D);
    // The two bytes form the little-endian word 0x9D4B: pitch is bits 0-5 (11), waveform bits 6-8
    // (5), volume bits 9-11 (6), effect bits 12-14 (1), and bit 15 shows as custom 0x80.
    const sfx_note &note = cart->sfx[0].notes[0];
    EXPECT_EQ(note.pitch, 11);
    EXPECT_EQ(note.waveform, 5);
    EXPECT_EQ(note.volume, 6);
    EXPECT_EQ(note.effect, 1);
    EXPECT_EQ(note.custom, 0x80);
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x3200), 0x4B);
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x3201), 0x9D);

    // The screen: two pixels a byte, the left one low.
    vemox_poke(&pstate, cart, 0x6000 + 64 * 3 + 2, 0x5A);
    // Address 0x6000 + 64 * 3 + 2 is row 3, byte 2, which holds pixels 4 and 5.
    EXPECT_EQ(px(4, 3), 0xA);
    EXPECT_EQ(px(5, 3), 0x5);
    pstate.draw_page->rows[3][4] = 0x17;  // a page pixel above 15 reads by its low nibble
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x6000 + 64 * 3 + 2), 0x57);
}

TEST_F(mem_test, RegistersKeepTheirShadows) {
    vemox_draw_state &d = pstate.draw_state;
    // Camera x is a signed 16-bit value from 0x5F28 (low) and 0x5F29 (high): 0x0100 is 256, 0x0180
    // is 384, 0xFF80 is -128.
    vemox_poke(&pstate, cart, 0x5F29, 1);  // camera x 256
    vemox_poke(&pstate, cart, 0x5F28, 0);
    EXPECT_EQ(d.camera_x, 256);
    vemox_poke(&pstate, cart, 0x5F28, 0x80);
    EXPECT_EQ(d.camera_x, 384);
    vemox_poke(&pstate, cart, 0x5F29, 0xFF);
    EXPECT_EQ(d.camera_x, -128);
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x5F29), 0xFF);

    // Each nibble of 0x5F40 lands in its own audio field: the low nibble 5 in entry 0, the high
    // nibble 3 in entry 4.
    vemox_poke(&pstate, cart, 0x5F40, 0x35);
    EXPECT_EQ(std::atomic_ref<int>(pstate.audio_fx[0]).load(), 5);
    EXPECT_EQ(std::atomic_ref<int>(pstate.audio_fx[4]).load(), 3);
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x5F40), 0x35);

    vemox_poke(&pstate, cart, 0x5F4C, 0xFF);
    for (int b = 0; b < 6; b++) EXPECT_TRUE(pstate.buttons.held[0][b]) << b;
    pstate.buttons.held[0][2] = 0;
    // Bits 0-5 come from the live held state, so clearing button 2 turns 0xFF into 0xFB.
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x5F4C), 0xFB);  // bits 6-7 from the image

    vemox_poke(&pstate, cart, 0x5F5E, 0xF1);
    // The low nibble of 0x5F5E becomes the write mask and the high nibble the read mask.
    EXPECT_EQ(d.write_mask, 1);
    EXPECT_EQ(d.read_mask, 15);

    vemox_poke(&pstate, cart, 0x5F21, 20);
    EXPECT_EQ(pstate.draw_page->clip_y0, 20);

    vemox_poke(&pstate, cart, 0x5F45, 0xAB);
    // 0x5F45 is bits 8-15 of the random seed.
    EXPECT_EQ((get_rand_seed(0) >> 8) & 0xFF, 0xABu);
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x5F45), 0xAB);

    pstate.cdata_dirty = 0;
    vemox_poke(&pstate, cart, 0x5E00, 0);
    EXPECT_EQ(pstate.cdata_dirty, 0) << "the same byte again is no change";
    vemox_poke(&pstate, cart, 0x5E01, 2);
    EXPECT_EQ(pstate.cdata_dirty, 1);
    // 0x5E00 and 0x5E01 form little-endian word 0, so 2 in the high byte gives 0x200.
    EXPECT_EQ(pstate.cdata_words[0], 0x200);
}

TEST_F(mem_test, UpperHalfNeedsItsSwitch) {
    pstate.ram[0x8000] = 0;
    vemox_poke(&pstate, cart, 0x8000, 9);
    // With bit 4 of 0x5F36 clear, a write to the upper half raises an error request and stores
    // nothing.
    EXPECT_EQ(pstate.request, 4);
    EXPECT_STREQ(pstate.vemox_error_string, "bad memory access");
    EXPECT_EQ(pstate.ram[0x8000], 0) << "nothing stored";
    lua_cpu_prepare_for_resume();
    pstate.request = 0;
    pstate.ram[0x8000] = 7;
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x8000), 0);
    EXPECT_EQ(pstate.request, 0) << "reads never fail";

    vemox_poke(&pstate, cart, 0x7FFF, 0x12);
    // peek2 at 0x7FFF also reads 0x8000, which reads as 0 while the upper half is off, so only
    // 0x12 (18) remains.
    EXPECT_EQ(run("return peek2(0x7fff), %0x7fff"), "18\t18");
    // Once the upper half is enabled, peek4 at 0xFFFE wraps round to addresses 0 and 1, joining
    // bytes 1, 2, 3, 4 into 0x0403.0201.
    EXPECT_EQ(run("poke(0x5f36, 16) poke(0xfffe, 1) poke(0xffff, 2) poke(0, 3) poke(1, 4) "
                  "return peek4(0xfffe) == $0xfffe, peek4(0xfffe) == 0x0403.0201"),
              "true\ttrue");
}

TEST_F(mem_test, WritesDuringAResetSkipGeneralMemory) {
    // While a reset is pending, writes to general memory and the cart-data words are dropped, but
    // register writes and sprite data still take effect.
    pstate.reset_pending = 1;
    for (int a : {0x4300, 0x5DFF, 0x5E00, 0x5EFF}) vemox_poke(&pstate, cart, a, 0x77);
    vemox_poke(&pstate, cart, 0x5F25, 9);
    vemox_poke(&pstate, cart, 0x0000, 0x33);
    EXPECT_EQ(pstate.ram[0x4300], 0);
    EXPECT_EQ(pstate.ram[0x5DFF], 0);
    EXPECT_EQ(pstate.cdata_words[0], 0);
    EXPECT_EQ(pstate.draw_state.pen, 9);
    EXPECT_EQ(cart->gfx->rows[0][0], 3);
}

TEST_F(mem_test, ScriptFunctionsSignsAndBlocks) {
    // The extra value 99 lands at 0x4301 and is then overwritten with 255, so peek2 reads the
    // signed word 0xFFFF as -1.
    EXPECT_EQ(run("poke(0x4300, 255, 99) poke(0x4301, 255) return peek2(0x4300)"), "-1");
    EXPECT_EQ(run("poke4(0x4300, 0x0001.0000) return peek(0x4300), peek(0x4302), peek4(0x4300)"), "0\t1\t1");
    EXPECT_EQ(run("poke2(0x4310, 0x1234) return peek(0x4310), peek(0x4311)"), "52\t18");

    // An overlapping forward copy behaves as a move: each byte is copied from the original
    // contents, not from bytes it has just written.
    EXPECT_EQ(run("for i=0,10 do poke(0x4300+i, i+1) end memcpy(0x4301, 0x4300, 10) "
                  "local s='' for i=0,10 do s=s..peek(0x4300+i)..' ' end return s"),
              "1 1 2 3 4 5 6 7 8 9 10 ");
    // Memory still holds the previous run's bytes (1 1 2 3 ...), so copying three bytes down gives
    // 1 at 0x4300 and 3 at 0x4302.
    EXPECT_EQ(run("memcpy(0x4300, 0x4301, 3) return peek(0x4300), peek(0x4302)"), "1\t3");
    // A block of 32768 bytes from 0x4400 leaves even its first byte untouched.
    EXPECT_EQ(run("memset(0x4400, 5, 32768) return peek(0x4400)"), "0");
    EXPECT_EQ(run("memset(0x4400, 5, 3) return peek(0x4400), peek(0x4402), peek(0x4403)"), "5\t5\t0");

    EXPECT_EQ(charge_of("memcpy", "0x4300, 0x4400, 0"), 2) << "length 0 costs one unit";
    // A negative length costs nothing extra, while a length of 9 costs 10 for memcpy but only 4
    // for memset.
    EXPECT_EQ(charge_of("memcpy", "0x4300, 0x4400, -1"), 0);
    EXPECT_EQ(charge_of("memcpy", "0x4300, 0x4400, 9"), 10);
    EXPECT_EQ(charge_of("memset", "0x4300, 0, 9"), 4);
    EXPECT_EQ(charge_of("peek", "0x4300"), -2) << "a plain peek gives its call back";
    EXPECT_EQ(charge_of("peek", "0x4300, 1"), 0);
    EXPECT_EQ(charge_of("poke", "0x4300, 1"), -4);
}

TEST_F(mem_test, NoConsoleSeesOnlyTheCart) {
    // Without a console state only the cart's data is read and written: an upper-half write raises
    // no error, and the pen register neither changes nor reads back.
    vemox_poke(nullptr, cart, 0x0001, 0x65);
    EXPECT_EQ(vemox_peek(nullptr, cart, 0x0001), 0x65);
    vemox_poke(nullptr, cart, 0x8000, 1);  // no error without a console
    vemox_poke(nullptr, cart, 0x5F25, 1);
    EXPECT_EQ(pstate.request, 0);
    EXPECT_EQ(pstate.draw_state.pen, 6);
    EXPECT_EQ(vemox_peek(nullptr, cart, 0x5F25), 0);
}
