// The working cart: every form through the name variants, installation
// (legacy fix-ups once, shared memory, hashes, code tabs, the sandboxed
// cstore patch) and the .lua import.
#include "cart/working.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart/cstore.h"
#include "cart/image.h"
#include "cart/png.h"
#include "cart/text.h"
#include "cart/working_state.h"
#include "cart_fixtures.h"
#include "framework/ctext.h"
#include "framework/glyph_escape.h"
#include "framework/gfx.h"
#include "framework/mem.h"
#include "framework/pod.h"
#include "framework/podfile.h"
#include "working_fixture.h"

namespace {

// The hash is read back up to its first NUL, so this relies on hash_cart writing terminated text
// within CART_HASH_SIZE bytes.
std::string hash_of(const vemox_cart *cart) {
    char hash[CART_HASH_SIZE];
    hash_cart(cart, hash);
    return hash;
}

// Returns a new cart that the caller owns. It is filled from `seed` and `code` alone, so two calls
// with the same arguments give equal carts; the sandboxed-patch test relies on this for its
// untouched copy.
vemox_cart *sample_cart(unsigned seed, const std::string &code) {
    vemox_cart *cart = mebo_create_vemox_cart();
    cart->version = CART_TEXT_VERSION;  // no legacy fix-ups
    fill_cart(cart, seed, code);
    // Leave the map half empty so that installing keeps the sprite half.
    for (int a = CART_ADDR_MAP; a < CART_ADDR_FLAGS; a++) cart_image_write(cart, a, 0);
    return cart;
}

// ASSERT_EQ inside a void helper returns only from the helper, so a failed save leaves the caller
// running with no file written.
void write_raw_image(const vemox_cart *cart, const std::string &path) {
    std::vector<uint8_t> image(CART_32K_SIZE);
    ASSERT_EQ(save_vemox_cart_32k(cart, image.data()), 0);
    test_write_file(path, std::string(image.begin(), image.end()));
}

// Saves a cart in the form its name asks for.
void write_cart(const vemox_cart *cart, const std::string &path) {
    // The form is chosen by ".png" anywhere in the path and is case-sensitive: "b.vx.png" and
    // "game.png" are saved as pictures, while "a.vx" and "game" are saved as text.
    if (path.find(".png") != std::string::npos)
        ASSERT_EQ(save_vemox_cart_png(cart, path.c_str()), 0);
    else
        ASSERT_EQ(mebo_save_vemox_cart(cart, path.c_str()), 0);
}

// A data.pod whose font pod (item 2) holds one bitmap `width` pixels wide.
cpod *data_pod_with_font(int width) {
    // The font pod is saved into `stream` and then destroyed, because only its serialised bytes go
    // into the data pod. The returned pod and the stream inside it belong to the caller, here
    // replace_data_pod.
    cpod *font = mebo_create_pod(1);
    cpod_add_item(font, CPOD_BITMAP, mebo_create_bitmap(width, 1, 8));
    cbuffer *stream = mebo_create_buffer(4096);
    // This is EXPECT, not ASSERT, because ASSERT can only be used in a function returning void and
    // this one returns a pointer.
    EXPECT_EQ(mebo_save_pod_file("", font, stream), 0);
    mebo_destroy_pod(font);
    cpod *data = mebo_create_pod(3);
    // Two 16-byte placeholder streams push the font stream to index 2, where the font pod is
    // looked up.
    for (int i = 0; i < 2; i++) cpod_add_item(data, CPOD_STREAM, mebo_create_buffer(16));
    cpod_add_item(data, CPOD_STREAM, stream);
    return data;
}

// Returns -1 when there is no font pod or no bitmap at item 0, so a missing font can't be mistaken
// for any real width.
int font_width() {
    cbitmap *glyphs = font_pod() ? static_cast<cbitmap *>(cpod_get_item(font_pod(), 0, CPOD_BITMAP)) : nullptr;
    return glyphs ? glyphs->width : -1;
}

}  // namespace

// The font read from one data.pod goes with it: the next one's is read
// afresh, and none is left behind (the leak check sees the rest).
TEST(WorkingCartDataPod, ReplacingDropsThePodsReadFromTheOld) {
    // Widths 3 and then 5 differ, so reading 5 shows the second pod's font was read afresh rather
    // than kept from the first.
    replace_data_pod(data_pod_with_font(3));
    EXPECT_EQ(font_width(), 3);
    replace_data_pod(data_pod_with_font(5));
    EXPECT_EQ(font_width(), 5);
    replace_data_pod(nullptr);
    EXPECT_EQ(font_pod(), nullptr);
}

// ".vx" goes before a trailing ".png", is appended after any other name (including ".lua"), and is
// left out when already there.
TEST(WorkingCartNames, InjectVxExtention) {
    const char *cases[][2] = {
        {"game", "game.vx"},           {"game.png", "game.vx.png"},     {"dir/game.lua", "dir/game.lua.vx"},
        {"game.vx", "game.vx"},        {"a.vx.png", "a.vx.png"},        {"carts/x.png", "carts/x.vx.png"},
    };
    for (auto &c : cases) {
        char out[1024];
        inject_vx_extention(c[0], out);
        EXPECT_STREQ(out, c[1]) << c[0];
    }
    // 1022 characters plus ".vx" make 1025, or 1026 bytes with the terminator, which is over the
    // 1024-byte buffer, so the result is the empty string.
    std::string long_name(1022, 'a');
    char out[1024];
    inject_vx_extention(long_name.c_str(), out);
    EXPECT_STREQ(out, "");
}

// Each case puts exactly one file in the folder and asks for it by another name. The loader must
// find that file and record its real name, not the name it was asked for.
TEST(WorkingCartLoad, NameVariants) {
    struct variant {
        const char *file;     // the only file there
        const char *asked;    // the name given to the loader
    } cases[] = {
        {"game.vx.png", "game"}, {"game.png", "game"},     {"game.vx", "game"},
        {"game", "game"},        {"game.vx.png", "game.png"}, {"game.vx", "game.vx"},
    };
    for (auto &c : cases) {
        // A fresh environment per case gives a new temp folder, so no earlier case's file or
        // working cart can satisfy the lookup.
        working_env env;
        owned_cart cart(sample_cart(3, sample_code(500)));
        write_cart(cart.get(), env.file(c.file));
        ASSERT_EQ(load_working_cart(env.file(c.asked).c_str()), 0) << c.file;
        EXPECT_EQ(wcart.working_filename, env.file(c.file)) << c.file;
        ASSERT_NE(working_cart(), nullptr);
        EXPECT_STREQ(working_cart()->code, cart->code) << c.file;
        EXPECT_EQ(memory_image(working_cart()), memory_image(cart.get())) << c.file;
    }
}

// On failure load_working_cart returns 1 and leaves both the working cart pointer and its filename
// as they were.
TEST(WorkingCartLoad, NothingLoadableKeepsTheWorkingCart) {
    working_env env;
    owned_cart cart(sample_cart(4, "-- kept\n"));
    write_cart(cart.get(), env.file("kept.vx"));
    ASSERT_EQ(load_working_cart(env.file("kept").c_str()), 0);
    vemox_cart *before = working_cart();
    test_write_file(env.file("junk.vx"), "no cart here\n");
    EXPECT_EQ(load_working_cart(env.file("junk").c_str()), 1);
    EXPECT_EQ(load_working_cart(env.file("missing").c_str()), 1);
    EXPECT_EQ(working_cart(), before);
    EXPECT_EQ(wcart.working_filename, env.file("kept.vx"));
}

// The text is saved without an extension beside a valid game.vx. Asking for "game" still fails
// with cart_load_error 1, so the refusal of the newer version ends the search instead of falling
// through to game.vx.
TEST(WorkingCartLoad, FutureVersionStopsTheVariants) {
    working_env env;
    owned_cart cart(sample_cart(5, "-- new\n"));
    write_cart(cart.get(), env.file("game.vx"));
    std::string text = test_read_file(env.file("game.vx"));
    size_t at = text.find("version 29");
    ASSERT_NE(at, std::string::npos);
    // "version 29" is exactly 10 characters, so the replacement changes only the number.
    text.replace(at, 10, "version 30");
    test_write_file(env.file("game"), text);
    EXPECT_EQ(load_working_cart(env.file("game").c_str()), 1);
    EXPECT_EQ(wcart.cart_load_error, 1);
    // The environment started with no working cart, so null shows nothing was installed.
    EXPECT_EQ(working_cart(), nullptr);
    // A later load is not stopped by the earlier refusal.
    EXPECT_EQ(load_working_cart(env.file("game.vx").c_str()), 0);

    // Code over the limit: not loaded, and the reason outlives the variants.
    std::string current = test_read_file(env.file("game.vx"));
    // The header is everything before the first "__". A single __lua__ section of 70000 characters
    // follows it, which is over the 65535 limit named in the refusal test.
    size_t body = current.find("__");
    ASSERT_NE(body, std::string::npos);
    test_write_file(env.file("long.vx"), current.substr(0, body) + "__lua__\n" + std::string(70000, 'x') + "\n");
    EXPECT_EQ(load_working_cart(env.file("long").c_str()), 1);
    EXPECT_EQ(wcart.cart_load_error, 2);
    // The failed load keeps the filename set by the successful load of game.vx just above.
    EXPECT_EQ(wcart.working_filename, env.file("game.vx"));
}

// One cart is saved as text, as a picture and as a raw 32 KiB image. load_vemox_cart_any_format
// must read all three back to the same memory and code, whatever their names say.
TEST(WorkingCartLoad, EveryFormAndTheRawImageRule) {
    working_env env;
    owned_cart cart(sample_cart(6, sample_code(2000)));
    write_cart(cart.get(), env.file("a.vx"));
    write_cart(cart.get(), env.file("b.vx.png"));
    write_raw_image(cart.get(), env.file("c.bin"));
    for (const char *name : {"a.vx", "b.vx.png", "c.bin"}) {
        owned_cart back(load_vemox_cart_any_format(env.file(name).c_str()));
        ASSERT_NE(back.get(), nullptr) << name;
        EXPECT_EQ(memory_image(back.get()), memory_image(cart.get())) << name;
        EXPECT_STREQ(back->code, cart->code) << name;
    }
    owned_cart raw(load_vemox_cart_any_format(env.file("c.bin").c_str()));
    EXPECT_EQ(raw->version, 0);

    // A 32 KiB file whose code area holds plain text is no cart.
    std::vector<uint8_t> image(CART_32K_SIZE, 0);
    // The image has the right size, but its code area holds plain text rather than what the raw
    // form expects, so it is refused. png_load_error then reports that the file is not a picture.
    std::memcpy(image.data() + CART_CODE_AREA, "print(1)", 8);
    test_write_file(env.file("plain.bin"), std::string(image.begin(), image.end()));
    EXPECT_EQ(load_vemox_cart_any_format(env.file("plain.bin").c_str()), nullptr);
    EXPECT_EQ(wcart.png_load_error, PNG_LOAD_NOT_PNG);
    EXPECT_EQ(load_vemox_cart_any_format(env.file("none.vx").c_str()), nullptr);
    EXPECT_EQ(wcart.png_load_error, PNG_LOAD_NO_STREAM);

    // A recognised 32 KiB image has version 0 and gets the early fix-ups.
    cart->sfx[3].notes[4].waveform = 6;
    cart->sfx[3].notes[4].volume = 7;
    write_raw_image(cart.get(), env.file("old.bin"));
    ASSERT_EQ(load_working_cart(env.file("old.bin").c_str()), 0);
    EXPECT_EQ(working_cart()->sfx[3].notes[4].volume, 5);
}

// A file that does not load says why for the form it is of: by its
// first bytes (a picture's signature, a text cart's header), else by its
// name; the refusal names the form's limit.
TEST(WorkingCartLoad, RefusalsNameTheFormAndItsLimit) {
    // `big` is one byte over CART_FILE_MAX. In the table, "picture.vx" is judged a picture by its
    // signature, "long.bin" a text cart by its header, and "big.PNG" a picture despite its
    // upper-case extension.
    const std::string big(CART_FILE_MAX + 1, '\0');
    const std::string signature("\x89PNG\r\n\x1a\n", 8);
    const std::string long_code = std::string("vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\n") +
                                  std::string(70000, 'x') + "\n";
    struct refusal_case {
        const char *name;
        std::string file;
        const char *reason;
    } cases[] = {
        {"big.vx.png", big, "png cart larger than 1 MiB refused"},
        {"big.PNG", big, "png cart larger than 1 MiB refused"},
        {"picture.vx", signature + big, "png cart larger than 1 MiB refused"},
        {"big.bin", big, "binary cart larger than 32 KiB refused"},
        {"over.bin", std::string(CART_32K_SIZE + 1, '\0'), "binary cart larger than 32 KiB refused"},
        {"big.vx", big, "text cart larger than 1 MiB refused"},
        {"long.bin", long_code, "text cart code longer than 65535 characters"},
        {"big.lua", big, ".lua cart larger than 131071 bytes refused"},
        {"long.lua", std::string(70000, '-') + "\nprinth('end')\n", ".lua cart code longer than 65534 characters"},
    };
    // Each case checks three paths: the bare reader returns null, cart_load_reason gives the text,
    // and load_working_cart returns 1 and stores the same text in wcart.load_failure.
    for (auto &c : cases) {
        working_env env;
        test_write_file(env.file(c.name), c.file);
        // As the tools read a file, and as the console loads one.
        EXPECT_EQ(load_vemox_cart_any_format(env.file(c.name).c_str()), nullptr) << c.name;
        EXPECT_STREQ(cart_load_reason(env.file(c.name).c_str()), c.reason) << c.name;
        EXPECT_EQ(load_working_cart(env.file(c.name).c_str()), 1) << c.name;
        EXPECT_STREQ(wcart.load_failure, c.reason) << c.name;
    }
}

TEST(WorkingCartInstall, HashesTabsAndEditorState) {
    working_env env;
    // The code ends in two empty tabs, which joining leaves off.
    vemox_cart *cart = sample_cart(7, "a=1\n-->8\nb=2\n-->8\n\n-->8\n");
    // loaded_hash must equal the hash taken before installing, while saved_hash matches the code
    // after joining has dropped the two trailing empty tabs.
    std::string unjoined = hash_of(cart);
    prepare_loaded_cart(cart, "game.vx");
    EXPECT_EQ(working_cart(), cart);
    EXPECT_STREQ(cart->code, "a=1\n-->8\nb=2");
    EXPECT_EQ(wcart.loaded_hash, unjoined);
    EXPECT_EQ(wcart.saved_hash, hash_of(cart));
    EXPECT_STREQ(wcart.working_filename, "game.vx");
    EXPECT_STREQ(pstate.code_tab[0]->text, "a=1");
    EXPECT_STREQ(pstate.code_tab[1]->text, "b=2");
    EXPECT_STREQ(pstate.code_tab[2]->text, "");
    // A freshly installed tab has no undo history, and editing starts on tab 0.
    EXPECT_EQ(ctext_undo(pstate.code_tab[0]), 0);
    EXPECT_EQ(pstate.current_code_tab, 0);

    // The last tab takes the rest; without a name the sandboxed file names it.
    std::string many;
    // This builds 18 tabs, t0 to t17. Only tab indexes 0 to 15 exist, so tab 15 gets t15, t16 and
    // t17 with their separators, and the joined code equals the input.
    for (int t = 0; t < 18; t++) many += (t ? "\n-->8\n" : "") + std::string("t") + std::to_string(t);
    vemox_cart *second = mebo_create_vemox_cart();
    std::snprintf(second->code, CART_CODE_BLOCK, "%s", many.c_str());
    prepare_loaded_cart(second, nullptr);
    EXPECT_EQ(working_cart(), second);
    EXPECT_STREQ(pstate.code_tab[15]->text, "t15\n-->8\nt16\n-->8\nt17");
    EXPECT_STREQ(second->code, many.c_str());
    EXPECT_STREQ(wcart.working_filename, get_sandboxed_cstore_filename(wcart.saved_hash));
    // A null cart is ignored, and the previously installed cart stays the working cart.
    prepare_loaded_cart(nullptr, "x");
    EXPECT_EQ(working_cart(), second);
}

// Map rows from 32 on share memory with sprite rows from 64 on. Byte 0x3A at map column 5 covers
// pixels 10 and 11 of sprite row 64: the low nibble A goes to pixel 10 and the high nibble 3 to
// pixel 11. The 9 at row 100 lies in the zero map area, so it becomes 0.
TEST(WorkingCartInstall, SharedMemorySettled) {
    working_env env;
    vemox_cart *cart = mebo_create_vemox_cart();
    cart->version = CART_TEXT_VERSION;
    cart->map->rows[32][5] = 0x3A;
    cart->gfx->rows[100][7] = 9;
    prepare_loaded_cart(cart, "m.vx");
    // The map half wins: sprite row 64 shows the cell's two pixels.
    EXPECT_EQ(cart->gfx->rows[64][10], 0xA);
    EXPECT_EQ(cart->gfx->rows[64][11], 0x3);
    EXPECT_EQ(cart->gfx->rows[100][7], 0);
}

TEST(WorkingCartInstall, SandboxedPatchThroughTheChangeMask) {
    working_env env;
    vemox_cart *cart = sample_cart(8, "-- patched\n");
    owned_cart original(sample_cart(8, "-- patched\n"));
    std::string hash = hash_of(cart);

    // Seed 99 gives flag bytes that differ from seed 8's, so applying the patch changes something,
    // as the check that `want` differs from the original confirms.
    owned_cart patch(sample_cart(99, ""));
    std::memset(patch->change_mask, 0, sizeof patch->change_mask);
    // Bit a&7 of byte a>>3 marks address a; for example, address 0x1A sets bit 2 of mask byte 3.
    // Only the 0x100 addresses from CART_ADDR_FLAGS on are marked.
    for (int a = CART_ADDR_FLAGS; a < CART_ADDR_FLAGS + 0x100; a++) patch->change_mask[a >> 3] |= 1 << (a & 7);
    // The patch is stored under the sandboxed filename derived from the unpatched cart's hash,
    // which is where installing looks for it.
    ASSERT_EQ(mebo_save_vemox_cart(patch.get(), get_sandboxed_cstore_filename(hash.c_str())), 0);

    prepare_loaded_cart(cart, "game.vx");
    std::vector<uint8_t> want = memory_image(original.get()), patch_bytes = memory_image(patch.get());
    for (int a = CART_ADDR_FLAGS; a < CART_ADDR_FLAGS + 0x100; a++) want[a] = patch_bytes[a];
    EXPECT_EQ(memory_image(cart), want);
    EXPECT_NE(want, memory_image(original.get()));
    // Both hashes stay at the pre-patch value, even though the installed memory now holds the
    // patched flags.
    EXPECT_EQ(wcart.loaded_hash, hash);
    EXPECT_EQ(wcart.saved_hash, hash);
}

TEST(WorkingCartLegacy, ChannelSwapByPattern) {
    struct swap_case {
        int speed2;
        std::vector<int> want;
        bool printed;
    } cases[] = {{2, {2, 1, 0, 64}, true}, {1, {0, 1, 2, 64}, false}};
    // Both cases build the same version-4 pattern, in which sfx 0 loops and sfx 1 does not. Only
    // sfx 2's speed changes: at 2 channels 0 and 2 swap and a console line is printed, while at 1
    // nothing changes.
    for (auto &c : cases) {
        working_env env;
        vemox_cart *cart = mebo_create_vemox_cart();
        cart->version = 4;
        int channels[4] = {0, 1, 2, 64};
        for (int k = 0; k < 4; k++) cart->music[0][k] = channels[k];
        cart->sfx[0].speed = 1, cart->sfx[0].loop_start = 0, cart->sfx[0].loop_end = 8;  // loops
        cart->sfx[1].speed = 1, cart->sfx[1].loop_start = 0, cart->sfx[1].loop_end = 0;
        cart->sfx[2].speed = c.speed2, cart->sfx[2].loop_start = 0, cart->sfx[2].loop_end = 0;
        prepare_loaded_cart(cart, "old.vx");
        std::vector<int> got(cart->music[0], cart->music[0] + 4);
        EXPECT_EQ(got, c.want) << c.speed2;
        std::vector<std::string> want_lines;
        if (c.printed) want_lines.push_back("legacy: pat 0 swap chan: 0 2");
        EXPECT_EQ(console_texts(), want_lines);
        // Installing the same cart again leaves it as it is.
        prepare_loaded_cart(cart, "old.vx");
        EXPECT_EQ(std::vector<int>(cart->music[0], cart->music[0] + 4), c.want);
        EXPECT_EQ(console_texts(), want_lines);
    }
}

// Table trace: version 4 lowers the first note's volume from 7 to 5, and later versions keep 7.
// The slide's effect is cleared up to version 10 unless a custom byte is set elsewhere in the sfx,
// and it is kept from version 11.
TEST(WorkingCartLegacy, NotesByVersion) {
    struct note_case {
        int version;
        bool custom_elsewhere;
        int want_volume, want_effect;
    } cases[] = {{4, false, 5, 0}, {5, false, 7, 0}, {10, false, 7, 0}, {10, true, 7, 1}, {11, false, 7, 1}};
    for (auto &c : cases) {
        vemox_cart *cart = mebo_create_vemox_cart();
        cart->version = c.version;
        cart->sfx[9].notes[0] = {30, 6, 7, 0, 0};  // noise at volume 7
        cart->sfx[9].notes[1] = {30, 1, 0, 1, 0};  // slide at volume 0
        if (c.custom_elsewhere) cart->sfx[40].notes[31].custom = 0x80;
        // legacy_applied becomes 1 for every version in the table, whether or not a fix-up changed
        // anything.
        apply_legacy_changes(cart);
        EXPECT_EQ(cart->legacy_applied, 1);
        EXPECT_EQ(cart->sfx[9].notes[0].volume, c.want_volume) << c.version;
        EXPECT_EQ(cart->sfx[9].notes[1].effect, c.want_effect) << c.version << c.custom_elsewhere;
        mebo_destroy_vemox_cart(cart);
    }
}

TEST(WorkingCartLegacy, DeprecatedWarningAndApiInjection) {
    for (int version : {19, 20, 23, 24, 29}) {
        working_env env;
        vemox_cart *cart = mebo_create_vemox_cart();
        cart->version = version;
        std::strcpy(cart->code, "x=@@1\n");
        apply_legacy_changes(cart);
        // Versions up to 23 put the "@@" warning in the message bar, while 24 and 29 leave it
        // empty. Each loop's fresh environment clears the bar in between.
        EXPECT_EQ(std::string(app.message_bar.text), version <= 23 ? "warning: possible deprecated @@" : "") << version;
        mebo_destroy_vemox_cart(cart);
    }
    working_env env;
    vemox_cart *cart = mebo_create_vemox_cart();
    cart->version = 2;
    std::string old_code = std::string("cls()\n") + legacy_api_marker + "\n";
    std::strcpy(cart->code, old_code.c_str());
    apply_legacy_changes(cart);
    // At version 2 the legacy API text is put before the whole original code, and the injection is
    // reported as a single console line.
    EXPECT_EQ(std::string(cart->code), std::string(legacy_api_text) + old_code);
    EXPECT_EQ(console_texts(), std::vector<std::string>{"legacy: 0.1.1 api injected"});
    // rfind from position 0 can match only at the start, so this checks that legacy_api_text
    // begins with these two lines.
    EXPECT_EQ(std::string(legacy_api_text).rfind("--------------------------------\n"
                                                  "-- legacy 0.1.1 api injected\n",
                                                  0),
              0u);

    // Too long together: cut at 65,535 characters.
    vemox_cart *full = mebo_create_vemox_cart();
    full->version = 0;
    // The code together with the prepended API text is over CART_CODE_MAX, so version 0 also
    // injects and the result is cut to exactly CART_CODE_MAX characters.
    std::string long_code = std::string(legacy_api_marker) + "\n" + std::string(CART_CODE_MAX - 40, 'x');
    std::strcpy(full->code, long_code.c_str());
    apply_legacy_changes(full);
    EXPECT_EQ(std::strlen(full->code), (size_t)CART_CODE_MAX);
    mebo_destroy_vemox_cart(full);
    mebo_destroy_vemox_cart(cart);
}

// In the table, CR LF becomes LF, a unit up to 0xFF becomes that byte, and a wider unit becomes
// "_x" plus its bytes in hex in file order. Little-endian 00 4E gives "_x004e", while big-endian
// 4E 00 gives "_x4e00". Every cart has version 0.
TEST(WorkingCartLua, ByteOrderMarksAndUnits) {
    using bytes = std::vector<uint8_t>;
    struct lua_case {
        const char *what;
        bytes file;
        std::string want;
    } cases[] = {
        {"utf-16le", {0xFF, 0xFE, 'a', 0, 13, 0, 10, 0, 0xE9, 0}, "a\n\xE9\n\n"},
        {"utf-16le wide", {0xFF, 0xFE, 0x00, 0x4E, 'b', 0}, "_x004eb\n\n"},
        {"utf-16be", {0xFE, 0xFF, 0, 'a', 0x4E, 0x00, 0, 10}, "a_x4e00\n\n\n"},
        {"utf-32le", {0xFF, 0xFE, 0, 0, 'z', 0, 0, 0, 0x00, 0x4E, 0, 0}, "z_x004e0000\n\n"},
        {"utf-32be", {0, 0, 0xFE, 0xFF, 0, 0, 0, 'q', 0, 1, 0, 0}, "q_x00010000\n\n"},
        {"utf-8 bom", {0xEF, 0xBB, 0xBF, 'p', '=', '1', 13, 10}, "p=1\n\n\n"},
        {"no bom", {'x', 13, 10, 'y'}, "x\ny\n\n"},
        {"fe ff 00 00 stays", {0xFE, 0xFF, 0, 0, 'k'}, "\xFE\xFF\n"},
        {"empty", {}, "\n\n"},
    };
    for (auto &c : cases) {
        working_env env;
        test_write_file(env.file("t.lua"), std::string(c.file.begin(), c.file.end()));
        owned_cart cart(load_vemox_cart_lua(env.file("t.lua").c_str()));
        ASSERT_NE(cart.get(), nullptr) << c.what;
        EXPECT_EQ(std::string(cart->code), c.want) << c.what;
        EXPECT_EQ(cart->version, 0);
    }
    working_env env;
    EXPECT_EQ(load_vemox_cart_lua(env.file("missing.lua").c_str()), nullptr);
}

// A file loads whole or not at all: code of 65,534 characters (a glyph
// counts one), line breaks past them aside, and at most 0x1FFFF bytes.
TEST(WorkingCartLua, WholeFileOrRefused) {
    // The glyph is byte 0x80's escaped form and is several bytes long, yet each one counts as a
    // single character of code. So 30000 glyphs plus LUA_IMPORT_CODE_MAX-30000 letters sit exactly
    // at the limit.
    char glyph[8] = {};
    char one[2] = {(char)0x80, 0};
    convert_glyphs_to_escaped(one, glyph);
    const std::string glyphs = [&] {
        std::string text;
        for (int i = 0; i < 30000; i++) text += glyph;
        return text;
    }();
    const std::string a(LUA_IMPORT_CODE_MAX, 'a');
    struct lua_case {
        const char *what;
        std::string file;
        int error;         // 0: loaded
        std::string code;  // when loaded
    } cases[] = {
        {"code at the limit", a, 0, a + "\n"},
        {"a line break past it", a + "\n", 0, a + "\n"},
        {"line breaks past it", a + "\n\n\n", 0, a + "\n"},
        {"one character past it", a + "b", LUA_IMPORT_CODE_TOO_LONG, ""},
        {"a line past it", a + "\nprint('end')\n", LUA_IMPORT_CODE_TOO_LONG, ""},
        {"glyphs count one each", glyphs + std::string(LUA_IMPORT_CODE_MAX - 30000, 'a'), 0,
         std::string(30000, (char)0x80) + std::string(LUA_IMPORT_CODE_MAX - 30000, 'a') + "\n"},
        {"the most bytes", std::string(LUA_IMPORT_MAX, '\n'), 0, std::string(LUA_IMPORT_CODE_MAX + 1, '\n')},
        {"one byte more", std::string(LUA_IMPORT_MAX + 1, '\n'), LUA_IMPORT_TOO_BIG, ""},
        {"utf-32 over the bytes", "\xFF\xFE" + std::string(2, '\0') + std::string(LUA_IMPORT_MAX + 1, '\0'),
         LUA_IMPORT_TOO_BIG, ""},
    };
    for (auto &c : cases) {
        working_env env;
        test_write_file(env.file("t.lua"), c.file);
        wcart.cart_load_error = TEXT_CART_TOO_BIG;  // a text read's verdict, replaced
        owned_cart cart(load_vemox_cart_lua(env.file("t.lua").c_str()));
        // The import always overwrites cart_load_error, setting it to 0 on success, so the preset
        // value never survives.
        EXPECT_EQ(wcart.cart_load_error, c.error) << c.what;
        if (c.error) {
            EXPECT_EQ(cart.get(), nullptr) << c.what;
            continue;
        }
        ASSERT_NE(cart.get(), nullptr) << c.what;
        EXPECT_EQ(std::string(cart->code), c.code) << c.what;
    }
}

TEST(WorkingCartLua, GlyphsAndLoadingByName) {
    working_env env;
    // UTF-8 glyph sequences become console bytes; the loader imports .lua.
    char glyph[8] = {};
    char one[2] = {(char)0x80, 0};
    convert_glyphs_to_escaped(one, glyph);
    test_write_file(env.file("g.lua"), std::string("print(\"") + glyph + "\")\n");
    // Asked for by its .lua name, the file is imported rather than read as a cart. The escaped
    // glyph becomes byte 0x80, two line breaks follow the file's own, and the .lua name stays the
    // working filename.
    ASSERT_EQ(load_working_cart(env.file("g.lua").c_str()), 0);
    EXPECT_EQ(std::string(working_cart()->code), "print(\"\x80\")\n\n\n");
    EXPECT_EQ(wcart.working_filename, env.file("g.lua"));
}
