// reload and cstore against cart files: stalls, the byte copies, change
// masks, the run's write allowance, raw .bin files, names kept inside their
// folder, and the sandboxed cstore file.
#include "cart/cstore.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cart/embedded.h"
#include "cart/image.h"
#include "cart/png.h"
#include "cart/text.h"
#include "cart_fixtures.h"
#include "cart/working_state.h"
#include "framework/p_common.h"
#include "framework/write_allowance.h"
#include "working_fixture.h"

namespace {

// The console's memory stands in as a cart of its own.
struct CstoreTest : ::testing::Test {
    // Each test gets its own working_env, and env.file() names the paths where that test's cart
    // files are written.
    working_env env;
    void SetUp() override {
        // The console cart is filled from seed 21 so that every byte a cstore copies out, or a
        // reload overwrites, has a known value to compare against.
        wcart.cart = mebo_create_vemox_cart();
        fill_cart(wcart.cart, 21, "");
    }
    // This is the folder that accepted cstore and reload names resolve into; the name tests expect
    // it as the prefix of every path they allow.
    std::string cstore_dir() {
        char path[1024];
        return mebo_prefix_with_appdata_path("cstore", path);
    }
};

// The change mask holds one bit per address, eight addresses to a byte, low bit first: address
// 0x3005 is bit 5 of byte 0x600.
bool mask_bit(const vemox_cart *cart, int a) { return cart->change_mask[a >> 3] >> (a & 7) & 1; }

}  // namespace

TEST_F(CstoreTest, ReloadStallsOnlyWhenTheFileChanges) {
    owned_cart file(mebo_create_vemox_cart());
    fill_cart(file.get(), 5, "");
    ASSERT_EQ(mebo_save_vemox_cart(file.get(), env.file("a.vx").c_str()), 0);
    ASSERT_EQ(mebo_save_vemox_cart(file.get(), env.file("b.vx").c_str()), 0);

    // Loading a file other than the last one used counts as a cart swap.
    ASSERT_EQ(reload_cart_partial(env.file("a.vx").c_str(), 0, 0, 16), 0);
    // A first swap stalls the full 30 updates and starts the swap cooldown at 28.
    EXPECT_EQ(wcart.busy_ticks, 30);
    EXPECT_EQ(wcart.cart_swap_cooldown, 28);
    wcart.busy_ticks = 0;
    // Reloading the path used last is not a swap, so this reload adds no stall.
    ASSERT_EQ(reload_cart_partial(env.file("a.vx").c_str(), 0, 0, 16), 0);
    EXPECT_EQ(wcart.busy_ticks, 0);
    // Five updates later the cooldown is 23: a swap stalls 7 updates.
    wcart.cart_swap_cooldown = 23;
    ASSERT_EQ(reload_cart_partial(env.file("b.vx").c_str(), 0, 0, 16), 0);
    // The stall is 30 less the cooldown still left: 30 - 23 = 7.
    EXPECT_EQ(wcart.busy_ticks, 7);
    // After a swap, last_cart_path names the new file, so the next reload of b.vx would not stall.
    EXPECT_EQ(wcart.last_cart_path, env.file("b.vx"));
    wcart.cart_swap_cooldown = 40;  // never below 0
    ASSERT_EQ(reload_cart_partial(env.file("a.vx").c_str(), 0, 0, 1), 0);
    EXPECT_EQ(wcart.busy_ticks, 0);
}

TEST_F(CstoreTest, ReloadCopiesTheImageAndZerosBeyondIt) {
    owned_cart file(mebo_create_vemox_cart());
    fill_cart(file.get(), 6, "-- file\n");
    ASSERT_EQ(mebo_save_vemox_cart(file.get(), env.file("f.vx").c_str()), 0);
    std::vector<uint8_t> before = memory_image(wcart.cart), source = memory_image(file.get());

    // The file's image ends at 0x4300, so only 0x4280..0x42FF (0x80 bytes) come from the file; the
    // other 0x80 destination bytes are cleared rather than left as they were.
    ASSERT_EQ(reload_cart_partial(env.file("f.vx").c_str(), 0x0100, 0x4280, 0x100), 0);
    std::vector<uint8_t> after = memory_image(wcart.cart), want = before;
    for (int i = 0; i < 0x80; i++) want[0x100 + i] = source[0x4280 + i];
    for (int i = 0x80; i < 0x100; i++) want[0x100 + i] = 0;
    EXPECT_EQ(after, want);

    // Addresses wrap at 0x10000 on both sides.
    ASSERT_EQ(reload_cart_partial(env.file("f.vx").c_str(), 0xFFFF, 0xFFFF, 2), 0);
    // The second byte of the two goes to console address 0 and is read from file address 0.
    EXPECT_EQ(cart_image_read(wcart.cart, 0), source[0]);
    // A length beyond the address space ends after one pass.
    ASSERT_EQ(reload_cart_partial(env.file("f.vx").c_str(), 0, 0, 0x7FFFFFFF), 0);
    // Since the image read is the whole file image, a full pass leaves the console equal to the
    // file.
    EXPECT_EQ(memory_image(wcart.cart), source);
}

TEST_F(CstoreTest, ReloadRawBinAndNonCarts) {
    std::string bytes(0x100, '\0');
    // Each byte is i ^ 0x5A, so every position in the file holds a different value and a shifted
    // copy would show.
    for (int i = 0; i < 0x100; i++) bytes[i] = (char)(i ^ 0x5A);
    test_write_file(env.file("raw.bin"), bytes);
    // A .bin file is copied byte for byte as a raw image, with no cart parsing.
    ASSERT_EQ(reload_cart_partial(env.file("raw.bin").c_str(), 0x2000, 0, 0x200), 0);
    for (int i = 0; i < 0x200; i++)
        ASSERT_EQ(cart_image_read(wcart.cart, 0x2000 + i), i < 0x100 ? (i ^ 0x5A) : 0) << i;

    test_write_file(env.file("raw.txt"), bytes);
    // Only cart files and .bin files can be reloaded: a .txt gives 1, the same result as a file
    // that does not exist.
    EXPECT_EQ(reload_cart_partial(env.file("raw.txt").c_str(), 0, 0, 4), 1);
    EXPECT_EQ(reload_cart_partial(env.file("none.bin").c_str(), 0, 0, 4), 1);
}

TEST_F(CstoreTest, MarkSetsExactlyTheStoredBytes) {
    std::string path = env.file("m.vx");
    // The arguments are the destination in the file, the source in console memory, the length, the
    // working-cart flag and the mark flag; this first store creates m.vx.
    ASSERT_EQ(cstore_cart_partial(path.c_str(), 0x3000, 0x0000, 0x20, 0, 1), 0);
    // The second store goes to the same file, and the test then expects both ranges in its mask,
    // so marks from separate stores build up.
    ASSERT_EQ(cstore_cart_partial(path.c_str(), 0x0040, 0x0100, 0x08, 0, 1), 0);
    // A cstore stalls the full 30 updates, as a cart swap does, and records the path as the last
    // cart used.
    EXPECT_EQ(wcart.busy_ticks, 30);
    EXPECT_EQ(wcart.last_cart_path, path);
    owned_cart back(mebo_load_vemox_cart(path.c_str()));
    ASSERT_NE(back.get(), nullptr);
    std::vector<uint8_t> console = memory_image(wcart.cart), stored = memory_image(back.get());
    for (int a = 0; a < CART_IMAGE_SIZE; a++) {
        bool in_first = a >= 0x3000 && a < 0x3020, in_second = a >= 0x40 && a < 0x48;
        ASSERT_EQ(mask_bit(back.get(), a), in_first || in_second) << a;
        if (in_first) {
            // The first range came from console address 0, so stored address a holds console byte
            // a - 0x3000.
            ASSERT_EQ(stored[a], console[a - 0x3000]) << a;
        }
        if (in_second) {
            ASSERT_EQ(stored[a], console[a - 0x40 + 0x100]) << a;
        }
    }
}

TEST_F(CstoreTest, WithoutMarkNoChangeMaskSection) {
    std::string path = env.file("plain.vx");
    // A store of the whole 0x4300-byte image with mark 0 writes every byte and no change mask.
    ASSERT_EQ(cstore_cart_partial(path.c_str(), 0, 0, 0x4300, 0, 0), 0);
    EXPECT_EQ(test_read_file(path).find("__change_mask__"), std::string::npos);
    owned_cart back(mebo_load_vemox_cart(path.c_str()));
    EXPECT_EQ(memory_image(back.get()), memory_image(wcart.cart));
    // Destinations from 0x4300 on are dropped.
    EXPECT_EQ(cstore_cart_partial(path.c_str(), 0x42FF, 0, 0x10, 0, 0), 0);
}

// Every file made counts against the run's write allowance: once its files
// are spent a new file gives 3 and nothing is written, while the files made
// still take their bytes; once its bytes are spent nothing is rewritten.
TEST_F(CstoreTest, TheRunsWriteAllowance) {
    std::string folder = env.file("many");
    ASSERT_EQ(mebo_mkdir(folder.c_str()), 0);
    std::string first = folder + "/c0.vx";
    ASSERT_EQ(cstore_cart_partial(first.c_str(), 0, 0, 1, 0, 0), 0);
    // The new file counts as one file, and its bytes count as the full size written to disk.
    EXPECT_EQ(write_allowance.files, 1);
    EXPECT_EQ(write_allowance.bytes, (int64_t)test_read_file(first).size());
    // With one file left, c1.vx can still be made and c2.vx is the first file refused.
    write_allowance.files = WRITE_ALLOWANCE_FILES - 1;
    std::string last = folder + "/c1.vx", extra = folder + "/c2.vx";
    EXPECT_EQ(cstore_cart_partial(last.c_str(), 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(cstore_cart_partial(extra.c_str(), 0, 0, 1, 0, 0), 3);
    EXPECT_FALSE(mebo_file_exists(extra.c_str()));
    // Rewriting a file already made in this run does not take another file from the allowance.
    EXPECT_EQ(cstore_cart_partial(first.c_str(), 0x100, 0, 0x20, 0, 0), 0) << "a file made is written again";
    write_allowance.bytes = WRITE_ALLOWANCE_BYTES;
    std::string kept = test_read_file(first);
    // With the byte allowance spent, even a file made in this run is refused with 3, and its old
    // contents stay as they were.
    EXPECT_EQ(cstore_cart_partial(first.c_str(), 0x200, 0, 0x20, 0, 0), 3);
    EXPECT_EQ(test_read_file(first), kept);
    write_allowance_reset();  // a new run
    // After the reset, the file refused earlier can be made.
    EXPECT_EQ(cstore_cart_partial(extra.c_str(), 0, 0, 1, 0, 0), 0);
}

TEST_F(CstoreTest, NonCartFilesAreLeftAloneAndWriteFailuresReported) {
    std::string path = env.file("notes.txt");
    test_write_file(path, "my notes\n");
    // A file that is not a cart is refused with 2 instead of being overwritten.
    EXPECT_EQ(cstore_cart_partial(path.c_str(), 0, 0, 16, 0, 0), 2);
    EXPECT_EQ(test_read_file(path), "my notes\n");
    std::string png = env.file("picture.png");
    test_write_file(png, "not a picture");
    // A .png that does not hold a cart picture is refused in the same way.
    EXPECT_EQ(cstore_cart_partial(png.c_str(), 0, 0, 16, 0, 0), 2);
    EXPECT_EQ(test_read_file(png), "not a picture");
    // A folder that cannot be written to also gives 2.
    EXPECT_EQ(cstore_cart_partial(env.file("no/such/folder.vx").c_str(), 0, 0, 16, 0, 0), 2);

    // A PNG cart round trip through cstore keeps the file a PNG cart.
    std::string cart_png = env.file("c.vx.png");
    ASSERT_EQ(cstore_cart_partial(cart_png.c_str(), 0, 0, 0x100, 0, 0), 0);
    // The file written as a cart picture reloads, and its first 0x100 bytes land at 0x1000 equal
    // to console bytes 0..0xFF.
    ASSERT_EQ(reload_cart_partial(cart_png.c_str(), 0x1000, 0, 0x100), 0);
    for (int i = 0; i < 0x100; i++) ASSERT_EQ(cart_image_read(wcart.cart, 0x1000 + i), cart_image_read(wcart.cart, i));
}

TEST_F(CstoreTest, WorkingCartSandboxCarriesOnlyTheStoredBytes) {
    vemox_cart *working = mebo_create_vemox_cart();
    // The working cart is a text-version cart; original is filled the same way, so it shows what
    // w.vx held before the store.
    working->version = CART_TEXT_VERSION;
    fill_cart(working, 30, "-- working\n");
    owned_cart original(mebo_create_vemox_cart());
    fill_cart(original.get(), 30, "-- working\n");
    ASSERT_EQ(mebo_save_vemox_cart(working, env.file("w.vx").c_str()), 0);
    // This makes w.vx the working cart and sets the saved_hash that the sandboxed file name is
    // derived from.
    prepare_loaded_cart(working, env.file("w.vx").c_str());

    char path[1024];
    int also_working = -1, mark = -1;
    // A null name selects the working cart: the sandboxed file for its hash, with also_working set
    // and mark cleared.
    ASSERT_EQ(cstore_file_for_name(nullptr, path, &also_working, &mark), 1);
    EXPECT_EQ(also_working, 1);
    EXPECT_EQ(mark, 0);
    EXPECT_STREQ(path, get_sandboxed_cstore_filename(wcart.saved_hash));
    ASSERT_EQ(cstore_cart_partial(path, 0x3100, 0x0000, 0x10, also_working, mark), 0);
    // With also_working set, the stored bytes are also written into the working cart in memory.
    for (int i = 0; i < 0x10; i++) EXPECT_EQ(cart_image_read(working, 0x3100 + i), cart_image_read(wcart.cart, i));

    // Installing the file again lays only those bytes over it.
    ASSERT_EQ(load_working_cart(env.file("w.vx").c_str()), 0);
    std::vector<uint8_t> want = memory_image(original.get());
    // The expected cart is w.vx as saved, with only the 0x10 stored bytes changed at 0x3100.
    for (int i = 0; i < 0x10; i++) want[0x3100 + i] = (uint8_t)cart_image_read(wcart.cart, i);
    EXPECT_EQ(memory_image(working_cart()), want);
}

TEST_F(CstoreTest, NamesStayInsideTheirFolder) {
    std::string folder = cstore_dir();
    char out[1024];
    int also_working, mark;
    struct name_case {
        const char *name;
        const char *file;  // under the cstore folder; null: refused
    } cases[] = {
        {"save.vx", "save.vx"}, {"/save.vx", "save.vx"}, {"a.b.vx", "a.b.vx"},   {"../x.vx", nullptr},
        {"..", nullptr},        {"a/b.vx", nullptr},     {"//etc/x", nullptr},   {"/../x", nullptr},
        {"a\\b.vx", nullptr},   {"__x.vx", nullptr},     {"", nullptr},
    };
    for (auto &c : cases) {
        // A refused name leaves out as an empty string.
        std::string want = c.file ? folder + "/" + c.file : "";
        EXPECT_EQ(reload_file_for_name(c.name, out), c.file ? 1 : 0) << c.name;
        EXPECT_EQ(std::string(out), want) << c.name;
        // An empty name is refused too: only a missing one means the working cart.
        EXPECT_EQ(cstore_file_for_name(c.name, out, &also_working, &mark), c.file ? 1 : 0) << c.name;
        EXPECT_EQ(std::string(out), want) << c.name;
        // A named file is neither the working cart nor marked.
        EXPECT_EQ(also_working + mark, 0) << c.name;
    }
    std::string long_name(511, 'n');
    // A 511-character name is accepted and a 512-character name is refused, by both lookups.
    EXPECT_EQ(cstore_file_for_name(long_name.c_str(), out, &also_working, &mark), 1);
    EXPECT_EQ(reload_file_for_name(long_name.c_str(), out), 1);
    long_name += "n";
    EXPECT_EQ(cstore_file_for_name(long_name.c_str(), out, &also_working, &mark), 0);
    EXPECT_EQ(reload_file_for_name(long_name.c_str(), out), 0);
}

TEST_F(CstoreTest, EmbeddedCartNames) {
    owned_cart game(mebo_create_vemox_cart());
    fill_cart(game.get(), 40, "-- embedded\n");
    // The cart is now listed in hash_to_filename slot 0 and written to the virtual disk as
    // game.vx.
    mount_embedded_cart(game.get(), "game.vx");
    const std::string hash = hash_to_filename[0].hash;
    const std::string sandboxed = get_sandboxed_cstore_filename(hash.c_str());

    char out[1024];
    // Never stored: the embedded cart's own file on the virtual disk.
    ASSERT_EQ(reload_file_for_name("game", out), 1);
    EXPECT_STREQ(out, "game.vx");
    ASSERT_EQ(reload_cart_partial(out, 0, 0, CART_IMAGE_SIZE), 0);
    EXPECT_EQ(memory_image(wcart.cart), memory_image(game.get()));

    int also_working, mark;
    // A store to an embedded cart's name goes to the sandboxed file for its hash, with mark set
    // and no working-cart write.
    ASSERT_EQ(cstore_file_for_name("game.vx", out, &also_working, &mark), 1);
    EXPECT_EQ(out, sandboxed);
    EXPECT_EQ(mark, 1);
    EXPECT_EQ(also_working, 0);
    fill_cart(wcart.cart, 41, "");
    ASSERT_EQ(cstore_cart_partial(out, 0x100, 0x100, 4, also_working, mark), 0);
    // Once the sandboxed file exists, a reload of the same name resolves to it and no longer to
    // the virtual disk copy.
    ASSERT_EQ(reload_file_for_name("game", out), 1);
    EXPECT_EQ(out, sandboxed);
    owned_cart stored(mebo_load_vemox_cart(out));
    // Only the four stored bytes at 0x100..0x103 are marked in the sandboxed file.
    for (int a = 0; a < CART_IMAGE_SIZE; a++) ASSERT_EQ(mask_bit(stored.get(), a), a >= 0x100 && a < 0x104) << a;
}

TEST_F(CstoreTest, ConsoleMemoryBeyondTheCart) {
    owned_cart file(mebo_create_vemox_cart());
    fill_cart(file.get(), 50, "");
    ASSERT_EQ(mebo_save_vemox_cart(file.get(), env.file("f.vx").c_str()), 0);
    // Every console address can be written by a reload.
    ASSERT_EQ(reload_cart_partial(env.file("f.vx").c_str(), 0x5000, 0, 0x40), 0);
    // Destination 0x5000 lies beyond the cart image, so the file's bytes land directly in
    // pstate.ram.
    for (int i = 0; i < 0x40; i++) ASSERT_EQ(pstate.ram[0x5000 + i], cart_image_read(file.get(), i)) << i;

    // cstore reads the console's own memory too.
    for (int i = 0; i < 0x10; i++) pstate.ram[0x6000 + i] = (unsigned char)(0xA0 + i);
    // Source 0x6000 is read from pstate.ram, and the bytes are stored at 0x200 in the file.
    ASSERT_EQ(cstore_cart_partial(env.file("g.vx").c_str(), 0x0200, 0x6000, 0x10, 0, 0), 0);
    owned_cart back(mebo_load_vemox_cart(env.file("g.vx").c_str()));
    for (int i = 0; i < 0x10; i++) EXPECT_EQ(cart_image_read(back.get(), 0x200 + i), 0xA0 + i);
}

// A cstore rewrites its cart file whole: when the disk fills during the
// write, the old cart stays as it was, as text or as a picture.
TEST_F(CstoreTest, AFullDiskKeepsTheOldCartWhole) {
    for (const char *name : {"full.vx", "full.png"}) {
        SCOPED_TRACE(name);
        std::string path = env.file(name);
        // The full 0x4300-byte store gives a known old file at full size to compare against after
        // the failed write.
        ASSERT_EQ(cstore_cart_partial(path.c_str(), 0, 0, 0x4300, 0, 0), 0);
        const std::string old_file = test_read_file(path);
        // Bytes 0..0xFF become (i * 7) & 0xff, so they differ from the old file; address 0x10
        // becomes 16 * 7 = 112 = 0x70.
        for (int i = 0; i < 0x100; i++) cart_image_write(wcart.cart, i, (i * 7) & 0xff);
        {
            // The disk is limited to half the old file's size only inside these braces, so a whole
            // rewrite cannot fit.
            test_full_disk full((long long)old_file.size() / 2);
            EXPECT_EQ(cstore_cart_partial(path.c_str(), 0, 0, 0x100, 0, 0), 2);
        }
        EXPECT_EQ(test_read_file(path), old_file);
        // With the limit gone, the same store succeeds and the new bytes are written.
        ASSERT_EQ(cstore_cart_partial(path.c_str(), 0, 0, 0x100, 0, 0), 0);
        // A .png cart is read back with the picture loader and any other cart with the text
        // loader.
        owned_cart back(path.find(".png") != std::string::npos ? load_vemox_cart_png(path.c_str())
                                                                : mebo_load_vemox_cart(path.c_str()));
        ASSERT_TRUE(back.get());
        EXPECT_EQ(cart_image_read(back.get(), 0x10), 0x70);
    }
}
