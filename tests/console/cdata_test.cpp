// Cart data: opening an id, the file read and written, the memory window,
// the autosave's dirty flag, and writes that fail.
#include "console/cdata.h"
#include "console/cdata_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "console/draw_fixture.h"
#include "framework/disk.h"
#include "framework/log_capture.h"
#include "support/test_support.h"

namespace {

struct cdata_test : draw_test {
    test_temp_dir dir;
    void SetUp() override {
        draw_test::SetUp();
        std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s/", dir.path.c_str());
        pstate.cart_id[0] = 0;
        reset_cdata();
        bind_api(std::initializer_list<const char *>{"cartdata", "dget", "dset"});
    }
    void TearDown() override {
        cdata_wait_writes();  // no write of this test's outlives its folder
        draw_test::TearDown();
    }
    std::string data_file(const char *id) { return dir.file(std::string(id) + ".vxd.txt"); }
    // The error the last call raised, cleared for the next.
    std::string raised() {
        std::string text = pstate.request == 4 ? pstate.vemox_error_string : "";
        pstate.request = 0;
        lua_cpu_prepare_for_resume();
        return text;
    }
};

}  // namespace

TEST_F(cdata_test, FreshIdIsFalseThenSavesTheExactFile) {
    EXPECT_EQ(run("return cartdata('my_game-1')"), "false");
    EXPECT_EQ(run("dset(0, 1.5) return dget(0)"), "1.5");
    EXPECT_EQ(pstate.cdata_dirty, 1);
    ASSERT_EQ(save_cdata(), 0);
    EXPECT_EQ(pstate.cdata_dirty, 0);
    ASSERT_EQ(cdata_wait_writes(), 0);
    std::string line = "00018000" + std::string(56, '0') + "\n";
    std::string zeros = std::string(64, '0') + "\n";
    std::string want = line;
    for (int i = 1; i < 8; i++) want += zeros;
    EXPECT_EQ(test_read_file(data_file("my_game-1")), want);
    EXPECT_EQ(want.size(), (size_t)CDATA_FILE_SIZE);
}

TEST_F(cdata_test, ReaderKeepsOnlyHexDigitsInOrder) {
    struct {
        const char *file;
        uint32_t word0, word1;
    } cases[] = {
        {"1 2 3", 0x123, 0},
        {"DEADBEEF cafef00d", 0xDEADBEEF, 0xCAFEF00D},  // capitals read too
        {"0001xyz0000zz0002", 0x00010000, 0x2},          // garbage skipped
    };
    for (auto &c : cases) {
        reset_cdata();
        test_write_file(data_file("t"), c.file);
        EXPECT_EQ(run("return cartdata('t')"), "true") << c.file;
        EXPECT_EQ((uint32_t)pstate.cdata_words[0], c.word0) << c.file;
        EXPECT_EQ((uint32_t)pstate.cdata_words[1], c.word1) << c.file;
        EXPECT_EQ(pstate.cdata_words[2], 0) << c.file;
    }
    // The next save writes lower case.
    ASSERT_EQ(save_cdata(), 0);
    ASSERT_EQ(cdata_wait_writes(), 0);
    EXPECT_EQ(test_read_file(data_file("t")).substr(0, 16), "0001000000000002");
}

TEST_F(cdata_test, IdsAndCallOrderErrors) {
    EXPECT_EQ(run("return cartdata(42)"), "false");
    EXPECT_STREQ(pstate.cdata_id, "42");
    EXPECT_EQ(raised(), "");
    EXPECT_EQ(run("cartdata('other')"), "");
    EXPECT_EQ(raised(), "cartdata() can only be called once");

    struct {
        std::string id;
        const char *error;
    } bad[] = {
        {"", "cart data id too long"},
        {std::string(65, 'a'), "cart data id too long"},
        {"Capital", "cart data id: bad char 'C'"},
        {"a/b", "cart data id: bad char '/'"},
        {"../x", "cart data id: bad char '.'"},
        {"my game", "cart data id: bad char ' '"},
        {"it\\'s", "cart data id: bad char '\\''"},
        {"a\\\\b", "cart data id: bad char '\\\\'"},
        {"tab\\9", "cart data id: bad char '\\9'"},
        {"\\200x", "cart data id: bad char '\\200'"},
    };
    for (auto &b : bad) {
        reset_cdata();
        EXPECT_EQ(run("return cartdata('" + b.id + "')"), "false") << b.id;
        EXPECT_EQ(raised(), b.error) << b.id;
        EXPECT_STREQ(pstate.cdata_id, "") << b.id;
    }
    reset_cdata();
    EXPECT_EQ(run("return cartdata('" + std::string(64, 'a') + "')"), "false");
    EXPECT_EQ(raised(), "") << "64 characters are allowed";

    // No argument, or one that is no text or number: no value at all.
    reset_cdata();
    EXPECT_EQ(run("return select('#', cartdata()), select('#', cartdata({}))"), "0\t0");

    // Typed at the prompt it does nothing.
    pstate.mode = 0;
    EXPECT_EQ(run("return cartdata('x')"), "false");
    EXPECT_STREQ(pstate.cdata_id, "");
}

TEST_F(cdata_test, DgetAndDsetNeedAnIdOrACartId) {
    EXPECT_EQ(run("return select('#', dget(0))"), "0");
    EXPECT_EQ(raised(), "** dget called before cartdata()");
    run("dset(0, 1)");
    EXPECT_EQ(raised(), "** dset called before cartdata()");

    // A cart whose file name gave it an id keeps numbers in memory only.
    std::snprintf(pstate.cart_id, sizeof pstate.cart_id, "game");
    EXPECT_EQ(run("dset(3, 7) return dget(3)"), "7");
    EXPECT_EQ(raised(), "");
    EXPECT_EQ(save_cdata(), 0);
    EXPECT_FALSE(mebo_file_exists(data_file("game").c_str()));
}

TEST_F(cdata_test, IndexesOutsideTheWordsAndTheMemoryWindow) {
    run("cartdata('w')");
    EXPECT_EQ(run("dset(64, 1) dset(-1, 1) return dget(64), dget(-1), dget(0)"), "0\t0\t0");
    EXPECT_EQ(pstate.cdata_dirty, 0);
    run("dset(2, 2)");
    pstate.cdata_dirty = 0;
    run("dset(2, 2)");
    EXPECT_EQ(pstate.cdata_dirty, 0) << "the same value is no change";

    EXPECT_EQ(run("poke(0x5e00, 1) return dget(0) == 0x0.0001"), "true");
    EXPECT_EQ(pstate.cdata_dirty, 1);
    EXPECT_EQ(run("dset(1, -2) return peek4(0x5e04)"), "-2");
}

TEST_F(cdata_test, AStartingCartSeesNoOtherCartsNumbers) {
    run("cartdata('first') dset(0, 9)");
    reset_cdata();  // the next cart starts
    std::snprintf(pstate.cart_id, sizeof pstate.cart_id, "second");
    EXPECT_EQ(run("return dget(0), peek(0x5e02)"), "0\t0");
    EXPECT_EQ(run("return cartdata('second')"), "false");
    EXPECT_EQ(run("return dget(0)"), "0");
}

TEST_F(cdata_test, FailedWriteKeepsTheOldFileAndStaysDirty) {
    run("cartdata('keep') dset(0, 1)");
    ASSERT_EQ(save_cdata(), 0);
    ASSERT_EQ(cdata_wait_writes(), 0);
    std::string old = test_read_file(data_file("keep"));

    // The disk takes no more.
    {
        test_full_disk full(8);
        run("dset(0, 2)");
        EXPECT_EQ(save_cdata(), 0);
        EXPECT_EQ(cdata_wait_writes(), 1);
    }
    EXPECT_EQ(test_read_file(data_file("keep")), old);
    EXPECT_EQ(pstate.cdata_dirty, 1) << "the next autosave tries again";

    EXPECT_EQ(save_cdata(), 0);
    EXPECT_EQ(cdata_wait_writes(), 0);
    EXPECT_EQ(pstate.cdata_dirty, 0);
    EXPECT_EQ(test_read_file(data_file("keep")).substr(0, 8), "00020000");

    // A folder that cannot be made (its parent is not there either):
    // nothing is written, the flag is set again.
    std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s/missing/deeper/", dir.path.c_str());
    run("dset(0, 3)");
    save_cdata();
    EXPECT_EQ(cdata_wait_writes(), 1);
    EXPECT_EQ(pstate.cdata_dirty, 1);
}

// A run without a window starts with no cart-data folder: the first save
// makes it.
TEST_F(cdata_test, SaveMakesAMissingFolder) {
    std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s/cdata/", dir.path.c_str());
    EXPECT_EQ(run("return cartdata('fresh')"), "false");
    run("dset(0, 4)");
    ASSERT_EQ(save_cdata(), 0);
    EXPECT_EQ(pstate.cdata_dirty, 0);
    ASSERT_EQ(cdata_wait_writes(), 0);
    EXPECT_EQ(test_read_file(dir.file("cdata/fresh.vxd.txt")).substr(0, 8), "00040000");
}

// A link in the cart-data folder never shows the cart another file's
// digits, and the save never writes through a link out of the folder (nor
// makes the file a dangling one leads to there, nor writes a file's second
// name, a hard link, outside it); a link to a file in the folder is kept and
// the file written. Zero bytes in an id are bad
// characters, not its end.
TEST_F(cdata_test, LinksInTheFolderAreNotFollowedOutside) {
    std::string folder = dir.file("cdata/"), outside = dir.file("secret.txt"), nowhere = dir.file("nowhere.txt");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s", folder.c_str());
    test_write_file(outside, "12345678");
    ASSERT_EQ(symlink(outside.c_str(), (folder + "peek.vxd.txt").c_str()), 0);
    EXPECT_EQ(run("return cartdata('peek'), dget(0)"), "false\t0");
    run("dset(0, 1)");
    save_cdata();
    EXPECT_EQ(cdata_wait_writes(), 1);
    EXPECT_EQ(test_read_file(outside), "12345678");

    // An absolute link whose text climbs after a link: followed as the
    // system follows it, out of the folder, so neither read nor written.
    reset_cdata();
    ASSERT_EQ(mkdir((folder + "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(dir.file("odir").c_str(), 0755), 0);
    ASSERT_EQ(symlink(dir.file("odir").c_str(), (folder + "a/up").c_str()), 0);
    ASSERT_EQ(symlink((folder + "a/up/../secret.txt").c_str(), (folder + "climb.vxd.txt").c_str()), 0);
    EXPECT_EQ(run("return cartdata('climb'), dget(0)"), "false\t0");
    run("dset(0, 1)");
    save_cdata();
    EXPECT_EQ(cdata_wait_writes(), 1);
    EXPECT_EQ(test_read_file(outside), "12345678");

    reset_cdata();
    ASSERT_EQ(symlink(nowhere.c_str(), (folder + "poke.vxd.txt").c_str()), 0);
    run("cartdata('poke') dset(0, 1)");
    save_cdata();
    EXPECT_EQ(cdata_wait_writes(), 1);
    EXPECT_FALSE(mebo_file_exists(nowhere.c_str()));

    reset_cdata();
    ASSERT_EQ(symlink("kept.txt", (folder + "inner.vxd.txt").c_str()), 0);
    run("cartdata('inner') dset(0, 1)");
    save_cdata();
    EXPECT_EQ(cdata_wait_writes(), 0);
    EXPECT_EQ(test_read_file(folder + "kept.txt").substr(0, 8), "00010000");
    struct stat st;
    ASSERT_EQ(lstat((folder + "inner.vxd.txt").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    reset_cdata();
    std::string shared = dir.file("shared.txt");
    test_write_file(shared, "87654321");
    ASSERT_EQ(link(shared.c_str(), (folder + "hard.vxd.txt").c_str()), 0);
    run("cartdata('hard') dset(0, 1)");
    save_cdata();
    EXPECT_EQ(cdata_wait_writes(), 0);
    EXPECT_EQ(test_read_file(shared), "87654321");
    EXPECT_EQ(test_read_file(folder + "hard.vxd.txt").substr(0, 8), "00010000");

    for (const char *id : {"ok\\0", "ok\\0../x"}) {
        reset_cdata();
        EXPECT_EQ(run(std::string("return cartdata('") + id + "')"), "false") << id;
        EXPECT_EQ(raised(), "cart data id: bad char '\\0'") << id;
    }
}

// A save that fails or that a link refuses is logged with its file and the
// real cause, never as the system's text for a rename across devices.
TEST_F(cdata_test, FailedWritesAreLoggedWithTheirCause) {
    std::string folder = dir.file("cdata/"), outside = dir.file("secret.txt");
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s", folder.c_str());
    auto data_file = [&](const char *id) { return folder + id + ".vxd.txt"; };
    test_write_file(outside, "12345678");
    ASSERT_EQ(symlink(outside.c_str(), data_file("away").c_str()), 0);
    ASSERT_EQ(symlink("loop.vxd.txt", data_file("loop").c_str()), 0);
    struct {
        const char *id;
        long long disk;  // bytes the disk takes (0: no bound)
        const char *cause;
    } cases[] = {
        {"away", 0, "link leads out of its folder"},
        {"loop", 0, "link loop (too many links followed)"},
        {"full", 8, "File too large"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.id);
        reset_cdata();
        log_capture log;
        run(std::string("cartdata('") + c.id + "') dset(0, 1)");
        {
            std::unique_ptr<test_full_disk> full(c.disk ? new test_full_disk(c.disk) : nullptr);
            save_cdata();
            cdata_writer_wait();
        }
        EXPECT_EQ(cdata_wait_writes(), 1);
        EXPECT_TRUE(log.has("save_cdata: could not write " + data_file(c.id) + ": " + c.cause + "\n")) << log.text();
        EXPECT_EQ(pstate.cdata_dirty, 1);
    }
    EXPECT_EQ(test_read_file(outside), "12345678");
}
