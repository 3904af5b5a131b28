// Text carts: header and version rules, every section, the reader's
// tolerances and limits, and the writer's trimming and failure reports.
#include "cart/text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/working_state.h"
#include "console/mem.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/log_capture.h"
#include "framework/mem.h"
#include "support/test_support.h"

namespace {

// Reads a text cart from a memory stream over a copy of the text.
vemox_cart *read_text(const std::string &text) {
    // The copy belongs to this call and only has to last until the read, which finishes before the
    // function returns.
    std::vector<char> block(text.begin(), text.end());
    cfile *f = mebo_fopen_memory(block.data(), (int)block.size());
    vemox_cart *cart = mebo_load_vemox_cart_from_file(f);
    mebo_fclose(f);
    return cart;
}

std::string write_text(const vemox_cart *cart) {
    // Every write starts from the default configuration.
    mebo_config_default();
    cbuffer *b = mebo_create_buffer(0);
    EXPECT_EQ(mebo_save_vemox_cart_to_file(cart, b), 0);
    // The buffer grows from size 0, and its bytes are copied out before it is destroyed.
    std::string text((const char *)b->data, (size_t)b->size);
    mebo_destroy_buffer(b);
    return text;
}

const std::string header = "vemo-x cartridge // https://vemox.invalid\n";

// 29 is the version the writer puts out, as NewCartWritesOnlyTheCode shows.
std::string cart_text(const std::string &body, int version = 29) {
    return header + "version " + std::to_string(version) + "\n" + body;
}

// Owns a cart read in a test.
struct read_cart {
    vemox_cart *cart;
    explicit read_cart(const std::string &text) : cart(read_text(text)) {}
    ~read_cart() { mebo_destroy_vemox_cart(cart); }
    vemox_cart *operator->() const { return cart; }
};

std::string repeat(const std::string &s, int n) {
    std::string out;
    for (int i = 0; i < n; i++) out += s;
    return out;
}

}  // namespace

TEST(TextCart, HeaderLine) {
    struct {
        std::string first_line;
        bool accepted;
    } cases[] = {
        {"vemo-x cartridge // https://www.vemox.invalid", true},
        {"vemo-x cartridge", true},
        {"\xEF\xBB\xBFvemo-x cartridge // x", true},  // byte-order mark before the 'v'
        {"# cart: vemo-x cartridge", true},
        {"level vemo-x cartridge", false},  // the scan stops at the first 'v'
        {"vemo-x cartridgE // x", false},
        {"vemo-x cart", false},
        {"no header here", false},
        {"", false},
    };
    // A header is accepted after a byte-order mark or after a prefix such as "# cart: ". It is
    // refused in other capitals or when cut short, and a refused header gives no cart and no
    // error.
    for (auto &c : cases) {
        SCOPED_TRACE(c.first_line);
        // The error is set beforehand to show that every read, accepted or not, leaves it at 0.
        wcart.cart_load_error = 7;
        read_cart cart(c.first_line + "\nversion 29\n__lua__\nx=1\n");
        EXPECT_EQ(cart.cart != nullptr, c.accepted);
        EXPECT_EQ(wcart.cart_load_error, 0);
    }
    // An empty text and a null stream both give no cart.
    EXPECT_EQ(read_text(""), nullptr);
    EXPECT_EQ(mebo_load_vemox_cart_from_file(nullptr), nullptr);
}

TEST(TextCart, VersionLine) {
    // refused stands for a null cart. The error column then tells a future version apart from text
    // that is simply not a text cart.
    const int refused = -1;
    struct {
        std::string after_header;
        int version;  // or refused, with the error below
        int error;
    } cases[] = {
        {"version 29\n", 29, 0},
        {"version 30\n", refused, TEXT_CART_FUTURE},
        {"version 3\n", 3, 0},
        {"", 0, 0},
        {"__lua__\n", 0, 0},  // whatever stands on line 2 is taken as the version line
        {"version x\n", 0, 0},
        {"version  +7\n", 7, 0},
        {"version -0\n", 0, 0},
        // Past the int range: a future version, not a wrapped or undefined number.
        {"version 2147483648\n", refused, TEXT_CART_FUTURE},
        {"version 99999999999999999999\n", refused, TEXT_CART_FUTURE},
        // Negative: no cart at all, so the other forms are tried.
        {"version -5\n", refused, 0},
        {"version -99999999999999999999\n", refused, 0},
        {"version " + std::string(CART_TEXT_LINE_MAX, '9') + "\n", refused, TEXT_CART_LINE_TOO_LONG},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.after_header.substr(0, 40));
        // Worked cases: "version  +7" gives 7, and a missing or non-numeric number gives 0.
        // Anything past the int range counts as a future version, a negative number gives no cart
        // and no error, and an over-long line fails as too long.
        read_cart cart(header + c.after_header + "__lua__\nx=1\n");
        EXPECT_EQ(wcart.cart_load_error, c.error);
        if (c.version == refused) {
            EXPECT_EQ(cart.cart, nullptr);
        } else {
            ASSERT_NE(cart.cart, nullptr);
            EXPECT_EQ(cart->version, c.version);
        }
    }
}

TEST(TextCart, CodeSection) {
    struct {
        std::string body, code;
    } cases[] = {
        {"__lua__\nx=1\ny=2", "x=1\ny=2"},       // no final newline: nothing lost
        {"__lua__\nx=1\ny=2\n", "x=1\ny=2"},
        {"__lua__\nx=1\n\n", "x=1\n"},
        {"__lua__\r\nx=1\r\ny=2\r\n", "x=1\ny=2"},
        {"__lua__\rx=1\ry=2\r", "x=1\ny=2"},
        {"__lua__\na\n__gfx__\n1\n__lua__\nb\n", "a\nb"},  // a second key continues the code
        {"__lua__\na\n__gfx__ and more\n", "a"},          // only the key's characters count
        {"__lua__\n", ""},
        {"x=1\n__lua__\nprint(\"\xE2\x96\x88\xE3\x81\x82\")\n", "print(\"\x80\x9a\")"},
        {"", ""},
    };
    // Whatever line ends the file used, the code ends up with LF only. One final newline is
    // dropped, text before the first __lua__ is ignored, and a later __lua__ key continues the
    // code.
    for (auto &c : cases) {
        SCOPED_TRACE(c.body);
        read_cart cart(cart_text(c.body));
        ASSERT_NE(cart.cart, nullptr);
        EXPECT_EQ(std::string(cart->code), c.code);
    }
}

TEST(TextCart, DiskAndMemoryStreamsGiveTheSameCode) {
    test_temp_dir dir;
    // The bodies differ only in how the code ends, which is where the two kinds of stream could
    // disagree.
    for (std::string body : {"__lua__\nx=1\ny=2", "__lua__\nx=1\ny=2\n", "__lua__\nx=1\n\n\n", "__lua__\r\na\r\n\r\n"}) {
        SCOPED_TRACE(body);
        std::string text = cart_text(body);
        test_write_file(dir.file("c.vx"), text);
        vemox_cart *from_disk = mebo_load_vemox_cart(dir.file("c.vx").c_str());
        read_cart from_memory(text);
        ASSERT_NE(from_disk, nullptr);
        ASSERT_NE(from_memory.cart, nullptr);
        EXPECT_EQ(std::string(from_disk->code), std::string(from_memory->code));
        mebo_destroy_vemox_cart(from_disk);
    }
    EXPECT_EQ(mebo_load_vemox_cart(dir.file("missing.vx").c_str()), nullptr);
    // Neither a missing file nor a folder gives a cart.
    EXPECT_EQ(mebo_load_vemox_cart(dir.path.c_str()), nullptr);  // a folder is not opened
}

TEST(TextCart, CodeLengthLimit) {
    std::string line(1000, 'a');
    // 65 lines of 1,000 and a newline each, then 470 more: 65,535 characters.
    std::string body = "__lua__\n" + repeat(line + "\n", 65) + std::string(470, 'b') + "\n";
    {
        read_cart cart(cart_text(body));
        ASSERT_NE(cart.cart, nullptr);
        // 65 × 1001 + 470 = 65535. With the final newline dropped, this is the longest code the
        // reader accepts.
        EXPECT_EQ(std::strlen(cart->code), 65535u);
        EXPECT_EQ(wcart.cart_load_error, 0);
    }
    // Each of these goes past the limit: an extra line of c gives 65537, an extra blank line gives
    // 65536, and the third is a single line of 70000.
    for (std::string longer : {body + "c\n", body + "\n", "__lua__\n" + std::string(70000, 'x') + "\n"}) {
        // The __gfx__ key after the code shows that the limit holds even when a section follows.
        read_cart cart(cart_text(longer + "__gfx__\n"));
        EXPECT_EQ(cart.cart, nullptr);
        // The literal 2 is the error that each over-long code leaves.
        EXPECT_EQ(wcart.cart_load_error, 2);
    }
    // A later read starts with the error cleared.
    read_cart ok(cart_text("__lua__\n"));
    EXPECT_EQ(wcart.cart_load_error, 0);
}

TEST(TextCart, OverLongLinesFailTheRead) {
    std::string longest(CART_TEXT_LINE_MAX, '1');
    for (std::string section : {"__gfx__", "__map__", "__label__", "__sfx__", "__change_mask__", "__nothing__"}) {
        SCOPED_TRACE(section);
        {
            // A line of exactly CART_TEXT_LINE_MAX characters is read in every section, even under
            // an unknown key.
            read_cart cart(cart_text(section + "\n" + longest + "\n"));
            EXPECT_NE(cart.cart, nullptr);
        }
        // One more character fails the whole read, not just that section.
        read_cart cart(cart_text(section + "\n" + longest + "1\n2\n"));
        EXPECT_EQ(cart.cart, nullptr);
        EXPECT_EQ(wcart.cart_load_error, TEXT_CART_LINE_TOO_LONG);
    }
    // In the code such a line is more than 65,535 characters.
    read_cart code(cart_text("__lua__\n" + longest + "1\n"));
    EXPECT_EQ(code.cart, nullptr);
    EXPECT_EQ(wcart.cart_load_error, TEXT_CART_CODE_TOO_LONG);
    // Over-long header line: no text cart at all.
    read_cart binary(std::string(CART_TEXT_LINE_MAX + 10, 'x') + "vemo-x cartridge\nversion 29\n");
    EXPECT_EQ(binary.cart, nullptr);
    EXPECT_EQ(wcart.cart_load_error, 0);
    // Each refusal tells its own reason.
    std::set<std::string> texts;
    // text_cart_error_text gives six different texts for these six codes, so no reason is reported
    // in another's words.
    for (int code : {TEXT_CART_NO_ERROR, TEXT_CART_FUTURE, TEXT_CART_CODE_TOO_LONG, TEXT_CART_LINE_TOO_LONG,
                     TEXT_CART_READ_FAILED, TEXT_CART_TOO_BIG})
        texts.insert(text_cart_error_text(code));
    EXPECT_EQ(texts.size(), 6u);
}

TEST(TextCart, SpriteSheetMapFlagsAndChangeMask) {
    // In row 0, the digits 0-9 and a-f map to 0 to 15. The next nine characters are upper case or
    // not hex and read 0, and 103 f's fill the row out to column 127.
    std::string gfx_row0 = "0123456789abcdefABCDEFxyz" + std::string(103, 'f');
    // Row 1 is 12 and nothing more. The 200 lines of 1 fill rows 2 to 127, and the rest are
    // dropped.
    std::string body = "__gfx__\n" + gfx_row0 + "\n12\n" + repeat("1\n", 200) +  // rows past 128 ignored
                       "__map__\n" + "ff10A0" + "\n" + repeat("\n", 63) + "0102\n" +
                       "__change_mask__\n" + "fe0" + "\n" + "77\n";
    read_cart cart(cart_text(body));
    ASSERT_NE(cart.cart, nullptr);
    for (int x = 0; x < 16; x++) EXPECT_EQ(cart->gfx->rows[0][x], x);
    for (int x = 16; x < 25; x++) EXPECT_EQ(cart->gfx->rows[0][x], 0);  // upper case and others read 0
    EXPECT_EQ(cart->gfx->rows[0][127], 15);
    EXPECT_EQ(cart->gfx->rows[1][0], 1);
    EXPECT_EQ(cart->gfx->rows[1][1], 2);
    EXPECT_EQ(cart->gfx->rows[1][2], 0);  // past the end of a short line
    EXPECT_EQ(cart->gfx->rows[127][0], 1);
    // ff10A0 is map row 0, and its A reads as 0 as in the sprite rows. The 63 blank lines fill
    // rows 1 to 63, so 0102 would be a 65th row that does not exist.
    EXPECT_EQ(cart->map->rows[0][0], 0xFF);
    EXPECT_EQ(cart->map->rows[0][1], 0x10);
    EXPECT_EQ(cart->map->rows[0][2], 0x00);  // "A0"
    EXPECT_EQ(cart->map->rows[63][0], 0);    // the 65th map row is past the limit
    EXPECT_EQ(cart->change_mask[0], 0xFE);
    EXPECT_EQ(cart->change_mask[1], 0x00);
    EXPECT_EQ(cart->change_mask[2], 0x00);
    // The line after the change mask has no section.
    EXPECT_EQ(cart->change_mask[3], 0x00);
}

TEST(TextCart, SpriteFlagDigitsDependOnTheVersion) {
    std::string one_digit, two_digits;
    // Version 2 writes one hex digit per flag and version 3 writes two. Each line holds 128 flags,
    // so two lines fill all 256.
    for (int i = 0; i < 128; i++) {
        one_digit += "0123456789abcdef"[i % 16];
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", i % 16);
        two_digits += hex;
    }
    read_cart v2(cart_text("__gff__\n" + one_digit + "\n" + one_digit + "\n", 2));
    read_cart v3(cart_text("__gff__\n" + two_digits + "\n" + two_digits + "\n", 3));
    ASSERT_NE(v2.cart, nullptr);
    ASSERT_NE(v3.cart, nullptr);
    for (int i = 0; i < 256; i++) {
        EXPECT_EQ(v2->gff[i], i % 16);
        EXPECT_EQ(v3->gff[i], i % 16);
    }
}

TEST(TextCart, MusicRows) {
    struct {
        int version;
        std::string row;
        int flags, channels[4];
    } cases[] = {
        {3, "00 00424344", 0, {0x41, 0x42, 0x43, 0x44}},
        {4, "00 00424344", 0, {0x00, 0x42, 0x43, 0x44}},
        {29, "05 0a0B4142", 5, {0x0a, 0x0b, 0x41, 0x42}},
        {29, "0c 01", 0x0c, {0x01, 0x42, 0x43, 0x44}},  // missing values keep their defaults
        {29, "ff ffffffff", 0xff, {0xff, 0xff, 0xff, 0xff}},  // stored as read
        {2, "01020304", 0, {1, 2, 3, 4}},
        {2, "00000000", 0, {0x41, 0x41, 0x41, 0x41}},
    };
    // Worked: before version 4, a channel byte of 0 reads as the default 0x41, so version 3 gives
    // 0x41 and version 4 gives 0x00 for the same row. Version 2 rows have no flags field, and the
    // channel defaults are 0x41 to 0x44.
    for (auto &c : cases) {
        SCOPED_TRACE(c.row);
        read_cart cart(cart_text("__music__\n" + c.row + "\n", c.version));
        ASSERT_NE(cart.cart, nullptr);
        EXPECT_EQ(cart->music_flags[0], c.flags);
        for (int k = 0; k < 4; k++) EXPECT_EQ(cart->music[0][k], c.channels[k]);
        // Rows absent from the text keep the default 0x41 in channel 0.
        EXPECT_EQ(cart->music[1][0], 0x41);
    }
}

TEST(TextCart, SfxRows) {
    // Each sfx line is 8 header digits, then 5 digits per note. The header gives mode and flags in
    // one byte, then speed, loop start and loop end.
    read_cart cart(cart_text("__sfx__\n"
                             "0b1f0203" "0c9a3" "3F7Fb" "\n"
                             "01\n"
                             "zz\n"
                             "0004" "0506" "01234\n"));
    ASSERT_NE(cart.cart, nullptr);
    const sfx_record &s0 = cart->sfx[0];
    // The byte 0x0b splits into mode 1 from bit 0 and flags 0x0A from the remaining bits.
    EXPECT_EQ(s0.mode, 1);
    EXPECT_EQ(s0.flags, 0x0A);
    EXPECT_EQ(s0.speed, 0x1F);
    EXPECT_EQ(s0.loop_start, 2);
    EXPECT_EQ(s0.loop_end, 3);
    const sfx_note &n0 = s0.notes[0];
    // The note 0c9a3 gives pitch 0x0c. The digits 9, a and 3 keep only their low three bits,
    // giving waveform 1, volume 2 and effect 3.
    EXPECT_EQ(n0.pitch, 12);
    EXPECT_EQ(n0.waveform, 1);
    EXPECT_EQ(n0.volume, 2);
    EXPECT_EQ(n0.effect, 3);
    EXPECT_EQ(n0.custom, 0x80);
    const sfx_note &n1 = s0.notes[1];  // upper case digits, effect digit with bit 3
    // The note 3F7Fb gives pitch 0x3F, and 7, F and b cut to three bits give 7, 7 and 3.
    EXPECT_EQ(n1.pitch, 0x3F);
    EXPECT_EQ(n1.waveform, 7);
    EXPECT_EQ(n1.volume, 7);
    EXPECT_EQ(n1.effect, 3);
    EXPECT_EQ(n1.custom, 0x80);
    EXPECT_EQ(s0.notes[2].pitch, 0);
    // A short line sets what it supplies; the rest keeps the defaults.
    EXPECT_EQ(cart->sfx[1].mode, 1);
    // A line of just 01 sets mode 1 and leaves speed at its default of 16. The line zz holds no
    // hex digit and leaves sfx 2 at the defaults too.
    EXPECT_EQ(cart->sfx[1].speed, 16);
    EXPECT_EQ(cart->sfx[2].speed, 16);
    // The fourth line gives mode 0, speed 4, and a first note of pitch 0x01 with effect 4.
    EXPECT_EQ(cart->sfx[3].speed, 4);
    EXPECT_EQ(cart->sfx[3].notes[0].pitch, 1);
    EXPECT_EQ(cart->sfx[3].notes[0].effect, 4);
}

TEST(TextCart, LabelDigits) {
    // Label digits 0-9, a-f and A-F give 0 to 15, while g-v and G-V give 0x80 to 0x8F. Both z and
    // - give 0.
    std::string row = "09afAFgvGVzZ-";
    read_cart cart(cart_text("__label__\n" + row + "\n"));
    ASSERT_NE(cart.cart, nullptr);
    ASSERT_NE(cart->label, nullptr);
    int expected[] = {0, 9, 10, 15, 10, 15, 0x80, 0x8F, 0x80, 0x8F, 0, 0, 0, 0};
    // Column 13 is past the end of the 13-character row and stays 0.
    for (int x = 0; x < 14; x++) EXPECT_EQ(cart->label->rows[0][x], expected[x]) << x;
    EXPECT_EQ(cart->label->rows[1][0], 0);
    // Without a __label__ section there is no label bitmap at all.
    read_cart no_label(cart_text("__lua__\n"));
    EXPECT_EQ(no_label->label, nullptr);
}

TEST(TextCart, NewCartWritesOnlyTheCode) {
    vemox_cart *cart = mebo_create_vemox_cart();
    // A fresh cart writes the header, the version line, and an empty code section ended by a blank
    // line.
    EXPECT_EQ(write_text(cart), header + "version 29\n__lua__\n\n");
    mebo_destroy_vemox_cart(cart);
}

TEST(TextCart, WriterTrimsEachSection) {
    vemox_cart *cart = mebo_create_vemox_cart();
    // Only music row 10, sfx 40 and one byte of map row 40 differ from a new cart.
    cart->music[10][3] = 0x05;
    cart->sfx[40].flags = 0x02;
    cart->map->rows[40][3] = 0x21;  // shared half only: no map section
    std::string text = write_text(cart);
    EXPECT_EQ(text.find("__map__"), std::string::npos);
    EXPECT_EQ(text.find("__gfx__"), std::string::npos);
    EXPECT_EQ(text.find("__gff__"), std::string::npos);
    EXPECT_EQ(text.find("__label__"), std::string::npos);
    EXPECT_EQ(text.find("__change_mask__"), std::string::npos);
    size_t music = text.find("__music__\n");
    ASSERT_NE(music, std::string::npos);
    // Music rows are kept up to the last one that differs. That means ten default rows, then row
    // 10 with channel 3 at 05, then the blank line that ends the text.
    std::string music_rows = repeat("00 41424344\n", 10) + "00 41424305\n\n";
    EXPECT_EQ(text.substr(music + 10), music_rows);
    size_t sfx = text.find("__sfx__\n");
    ASSERT_NE(sfx, std::string::npos);
    std::string quiet(160, '0');
    // Sfx 0's default header is 00010000 and the others' is 00100000. The 160 zeros are 32 quiet
    // notes of five digits each, and sfx 40 starts with its flags, 02.
    std::string sfx_rows = "00010000" + quiet + "\n" + repeat("00100000" + quiet + "\n", 39) + "02100000" + quiet + "\n";
    EXPECT_EQ(text.substr(sfx + 8, sfx_rows.size()), sfx_rows);

    // The shared half travels in the sprite sheet: rows 64-85 of it here.
    vemox_poke(nullptr, cart, 0x1000 + 128 * 10 + 5, 0x21);
    text = write_text(cart);
    EXPECT_EQ(text.find("__map__"), std::string::npos);
    size_t gfx = text.find("__gfx__\n");
    ASSERT_NE(gfx, std::string::npos);
    size_t gfx_end = text.find("__sfx__");
    // At 64 bytes per 128-pixel row, offset 0x1000 starts row 64 and 0x1000 + 1285 falls in row
    // 84. So rows 0 to 84 are written.
    EXPECT_EQ(gfx_end - gfx - 8, 85u * 129);  // rows 0-84, 128 digits and a newline each
    mebo_destroy_vemox_cart(cart);
}

TEST(TextCart, EverySectionRoundTrips) {
    std::mt19937 rng(77);
    vemox_cart *cart = mebo_create_vemox_cart();
    std::string code;
    for (int i = 0; i < 5000; i++) {
        // Bytes run from 1 to 255, because a 0 would end the C string.
        int c = 1 + (int)(rng() % 255);
        if (c == '\r') c = 'r';  // carriage returns are dropped on reading
        code += (char)c;
    }
    std::memcpy(cart->code, code.data(), code.size());
    // Random bytes across the whole memory image reach every section the image stores.
    for (int a = 0; a < CART_IMAGE_SIZE; a++) vemox_poke(nullptr, cart, a, (int)(rng() & 0xFF));
    cart->label = mebo_create_bitmap(128, 128, 8);
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) cart->label->rows[y][x] = (uint8_t)((rng() & 1) ? rng() % 16 : 0x80 + rng() % 16);
    for (uint8_t &m : cart->change_mask) m = (uint8_t)rng();

    std::string text = write_text(cart);
    read_cart back(text);
    ASSERT_NE(back.cart, nullptr);
    // The shared data is synced on the cart read back before any comparison.
    sync_shared_data_on_load(back.cart);
    EXPECT_EQ(back->version, 29);
    // Every line ends with "\n", nothing follows the last line's newline.
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(std::string(back->code), code);
    for (int a = 0; a < CART_IMAGE_SIZE; a++)
        ASSERT_EQ(vemox_peek(nullptr, back.cart, a), vemox_peek(nullptr, cart, a)) << a;
    for (int y = 0; y < 64; y++) ASSERT_EQ(std::memcmp(back->map->rows[y], cart->map->rows[y], 128), 0) << y;
    ASSERT_NE(back->label, nullptr);
    for (int y = 0; y < 128; y++) ASSERT_EQ(std::memcmp(back->label->rows[y], cart->label->rows[y], 128), 0) << y;
    EXPECT_EQ(std::memcmp(back->change_mask, cart->change_mask, CART_CHANGE_MASK_SIZE), 0);
    // Written again, the text is the same.
    EXPECT_EQ(write_text(back.cart), text);
    mebo_destroy_vemox_cart(cart);
}

TEST(TextCart, CodeOfTheLongestGlyphsIsWrittenWhole) {
    // Byte 142 escapes to seven bytes: the escape buffer must hold the longest
    // form, and the reader must take the line back whole.
    vemox_cart *cart = mebo_create_vemox_cart();
    // The whole code buffer is filled, so the code line written is seven times CART_CODE_MAX bytes
    // long.
    std::memset(cart->code, 142, CART_CODE_MAX);
    std::string text = write_text(cart);
    read_cart back(text);
    ASSERT_NE(back.cart, nullptr);
    EXPECT_EQ(std::strlen(back->code), (size_t)CART_CODE_MAX);
    EXPECT_EQ(std::memcmp(back->code, cart->code, CART_CODE_MAX), 0);
    mebo_destroy_vemox_cart(cart);
}

// The reader takes a line that begins with a section key for that section
// (only the key's characters count) and ends a line at a carriage return
// too; the format escapes neither. Code is written so that it reads back
// byte for byte, or refused with its line named and nothing written.
TEST(TextCart, CodeReadsBackWholeOrIsRefusedNamingTheLine) {
    struct code_case {
        std::string code;
        std::string refusal;  // empty: kept
    };
    std::vector<code_case> cases = {
        {"x=1\n__gfx__\n77\n", "code line 2 reads as a section header: __gfx__"},
        {"a\nb\nc\n__sfx__", "code line 4 reads as a section header: __sfx__"},
        {"__map__ \n", "code line 1 reads as a section header: __map__"},
        {"x=1\n__gfx__=0x77\n", "code line 2 reads as a section header: __gfx__"},
        {"__label__\t--\n", "code line 1 reads as a section header: __label__"},
        {"x=1\r\n__gfx__\r\n77\r\n", "code line 1 holds a carriage return, which a text cart cannot keep"},
        {"x=1\r__gfx__\n77\n", "code line 1 holds a carriage return, which a text cart cannot keep"},
        {"a\n__gfx__\r\n", "code line 2 holds a carriage return, which a text cart cannot keep"},
        {"a\nb\r", "code line 2 holds a carriage return, which a text cart cannot keep"},
        {std::string(CART_CODE_MAX + 1, 'a'), "code longer than 65535 characters"},
        // Kept: no line begins with a key's characters as the reader compares them.
        {"", ""},
        {"\n", ""},
        {"\n\n", ""},
        {" __gfx__\n", ""},
        {"\t__gfx__\n", ""},
        {"__GFX__\n", ""},
        {"_gfx__\n__gfx_\n__gf\n__\n", ""},
        {"x=1 __gfx__\n--__lua__\n", ""},
        {"\x10__gfx__\n", ""},  // the glyph is written as UTF-8 before the key
        {"__nothing__\n__lua\n", ""},
        {"vemo-x cartridge // x\nversion 30\n", ""},
        {std::string(CART_CODE_MAX, 'a'), ""},
    };
    for (const char *key : {"__lua__", "__gfx__", "__label__", "__gff__", "__map__", "__sfx__", "__music__",
                            "__change_mask__"}) {
        const std::string refusal = std::string("code line 2 reads as a section header: ") + key;
        cases.push_back({std::string("x=1\n") + key + "\n77\n", refusal});
        cases.push_back({std::string("x=1\n") + key + "more\n", refusal});
        cases.push_back({std::string("x=1\n") + key, refusal});
        cases.push_back({std::string("x=1\n ") + key + "\n", ""});
    }
    mebo_config_default();
    for (const code_case &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.code.substr(0, 40)));
        vemox_cart *cart = mebo_create_vemox_cart();
        std::memcpy(cart->code, c.code.data(), c.code.size());
        // A sprite pixel after the code checks that kept code leaves the following sections
        // readable.
        cart->gfx->rows[0][0] = 3;
        char why[TEXT_CART_REFUSAL_SIZE];
        // why is filled either way: empty when the code is kept, and the refusal when it is not.
        EXPECT_EQ(text_cart_refuses_code(cart->code, why, sizeof why), !c.refusal.empty());
        EXPECT_EQ(std::string(why), c.refusal);
        cbuffer *b = mebo_create_buffer(0);
        int result = mebo_save_vemox_cart_to_file(cart, b);
        std::string text((const char *)b->data, (size_t)b->size);
        mebo_destroy_buffer(b);
        if (c.refusal.empty()) {
            EXPECT_EQ(result, 0);
            read_cart back(text);
            ASSERT_NE(back.cart, nullptr);
            EXPECT_EQ(std::string(back->code), c.code);
            EXPECT_EQ(back->gfx->rows[0][0], 3);
            EXPECT_EQ(back->gfx->rows[0][1], 0);
        } else {
            // A refused cart writes nothing at all to the buffer.
            EXPECT_EQ(result, TEXT_CART_CODE_REFUSED);
            EXPECT_EQ(text, "");
        }
        mebo_destroy_vemox_cart(cart);
    }
}

// A refused save leaves the file as it was, and the log names the line.
TEST(TextCart, ARefusedSaveLeavesTheFileAndSaysWhy) {
    test_temp_dir dir;
    const std::string path = dir.file("c.vx");
    test_write_file(path, "the old file");
    vemox_cart *cart = mebo_create_vemox_cart();
    // snprintf into CART_CODE_MAX + 1 bytes leaves room for the terminator.
    std::snprintf(cart->code, CART_CODE_MAX + 1, "%s", "x=1\n__gfx__\n77\n");
    // log_capture collects what is logged while it lives, so the refusal line can be looked up.
    log_capture log;
    EXPECT_EQ(mebo_save_vemox_cart(cart, path.c_str()), TEXT_CART_CODE_REFUSED);
    EXPECT_EQ(test_read_file(path), "the old file");
    // The log line names the path, followed by the same refusal text that text_cart_refuses_code
    // gives.
    EXPECT_TRUE(log.has("could not write " + path + ": code line 2 reads as a section header: __gfx__")) << log.text();
    mebo_destroy_vemox_cart(cart);
}

TEST(TextCart, WriteFailuresAreReported) {
    vemox_cart *cart = mebo_create_vemox_cart();
    test_temp_dir dir;
    EXPECT_EQ(mebo_save_vemox_cart(cart, dir.file("c.vx").c_str()), 0);
    vemox_cart *back = mebo_load_vemox_cart(dir.file("c.vx").c_str());
    EXPECT_NE(back, nullptr);
    mebo_destroy_vemox_cart(back);
    // A missing folder and a path that is itself a folder both make the save return 1.
    EXPECT_EQ(mebo_save_vemox_cart(cart, dir.file("no/such/folder/c.vx").c_str()), 1);
    EXPECT_EQ(mebo_save_vemox_cart(cart, dir.path.c_str()), 1);
    // A memory stream over a caller's block too small for the cart.
    std::vector<char> block(20);
    cfile *small = mebo_fopen_memory(block.data(), (int)block.size());
    EXPECT_EQ(mebo_save_vemox_cart_to_file(cart, small), 1);
    mebo_fclose(small);
    // /dev/full, where it exists, opens but fails every write with no space left, and the check
    // skips systems without it.
    if (FILE *full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        EXPECT_EQ(mebo_save_vemox_cart(cart, "/dev/full"), 1);
    }
    mebo_destroy_vemox_cart(cart);
}

TEST(TextCart, DetermineVersion) {
    struct {
        const char *code;
        int version;
    } cases[] = {
        {"x=1", 8},
        {"[[long]]", 9},
        {"s=[[a]]", 9},
        {"--[[comment]]", 8},
        {"printh(\"a,b\")", 8},
        {"printh(f(a,b))", 8},
        {"printh(\"x\", \"log\")", 10},
        {"printh \n (a,b)", 10},
        {"printh \"hi\"", 10},
        {"printh", 8},
    };
    // Worked: long brackets outside a comment give 9. printh with a second argument, or with a
    // string or a line break after its name, gives 10. Commas inside a string or inside a nested
    // call leave 8.
    vemox_cart *cart = mebo_create_vemox_cart();
    for (auto &c : cases) {
        std::strcpy(cart->code, c.code);
        EXPECT_EQ(mebo_determine_cart_version(cart), c.version) << c.code;
    }
    mebo_destroy_vemox_cart(cart);
}
