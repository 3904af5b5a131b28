// Saving the working cart: names, size warnings and refusals, backups named
// by the clock's UTC time, quick save and quick load, external changes.
#include "cart/save.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "cart/cstore.h"
#include "cart/image.h"
#include "cart/png.h"
#include "framework/disk.h"
#include "cart/text.h"
#include "cart_fixtures.h"
#include "cart/working_state.h"
#include "framework/ctext.h"
#include "framework/gfx.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "working_fixture.h"

namespace {

// Seconds that read_fixed_wall_time hands to the clock hook. SetUp sets the value, and a test may
// move it forward, as BackupOfAReplacedFileByUtcTime does by 60 to raise the backup stamp's minute
// by one.
long long fixed_wall_time = 0;
long long read_fixed_wall_time() { return fixed_wall_time; }

// Each test gets a fresh working_env, whose env.file paths receive the saves and backups. The
// clock hook is pinned to one UTC second, so backup names can be predicted.
struct SaveTest : ::testing::Test {
    working_env env;
    void SetUp() override {
        std::tm when{};
        // tm_year counts from 1900 and tm_mon from zero, so 2 here is the third month. The backup
        // names expected in the tests are built from these fields.
        when.tm_year = 2021 - 1900, when.tm_mon = 2, when.tm_mday = 2;
        when.tm_hour = 14, when.tm_min = 5, when.tm_sec = 9;
        // timegm reads the fields as UTC, so the stored seconds, and the stamp derived from them,
        // do not change with the machine's time zone.
        fixed_wall_time = (long long)timegm(&when);
        // From here on the save code reads wall time through this hook instead of the real clock.
        mebo_clock.wall_time = read_fixed_wall_time;
    }
    // Resetting the hook keeps the fixed time from outliving the fixture.
    void TearDown() override { mebo_clock.wall_time = nullptr; }

    // Installs a cart with the code and a label as the working cart.
    vemox_cart *install(const std::string &code, const char *name = nullptr) {
        vemox_cart *cart = mebo_create_vemox_cart();
        cart->version = CART_TEXT_VERSION;
        fill_cart(cart, 77, code);
        cart->label = mebo_create_bitmap(128, 128, 8);
        // Pixel i takes colour i % 16, so the label holds all sixteen colours. It is therefore not
        // the blank label that BlankLabelWarnsAndSaves shows draws a warning.
        for (int i = 0; i < 128 * 128; i++) cart->label->pixels[i] = (uint8_t)(i % 16);
        prepare_loaded_cart(cart, name);
        // Clearing the console leaves each test to see only the lines its own saves produce.
        console_lines().clear();
        return cart;
    }
    std::vector<std::string> backups() {
        std::vector<std::string> names;
        std::error_code ec;
        // The error_code overload makes a missing backup folder give an empty list instead of
        // throwing. This is how the tests tell that no backup was made.
        for (auto &entry : std::filesystem::directory_iterator(env.file("backup"), ec))
            names.push_back(entry.path().filename().string());
        return names;
    }
};

std::string hash_of(const vemox_cart *cart) {
    char hash[CART_HASH_SIZE];
    // The std::string is built up to the first NUL, so hash_cart must end the hash inside
    // CART_HASH_SIZE bytes. The result is compared with wcart.saved_hash.
    hash_cart(cart, hash);
    return hash;
}

}  // namespace

TEST_F(SaveTest, NamesGetVx) {
    vemox_cart *cart = install("-- save me\n");
    struct name_case {
        const char *asked, *written;
    } cases[] = {{"name", "name.vx"}, {"name.png", "name.vx.png"}, {"x.vx", "x.vx"}, {"y.vx.png", "y.vx.png"}};
    for (auto &c : cases) {
        ASSERT_EQ(save_working_cart(env.file(c.asked).c_str()), 0) << c.asked;
        // After each save the working file name is the suffixed path, and the saved hash is the
        // hash of the cart just written.
        EXPECT_EQ(wcart.working_filename, env.file(c.written));
        EXPECT_EQ(wcart.saved_hash, hash_of(cart));
        // Reading back through the any-format loader checks that both the text form and the png
        // form hold the same code and memory image.
        owned_cart back(load_vemox_cart_any_format(env.file(c.written).c_str()));
        ASSERT_NE(back.get(), nullptr) << c.written;
        EXPECT_STREQ(back->code, cart->code);
        EXPECT_EQ(memory_image(back.get()), memory_image(cart));
    }
    // The bare name asked for is never created, only its suffixed form.
    EXPECT_FALSE(mebo_file_exists(env.file("name").c_str()));
    EXPECT_TRUE(console_lines().empty());
    // No file existed at any of the four written paths, so nothing was replaced and no backup was
    // made.
    EXPECT_TRUE(backups().empty());
}

TEST_F(SaveTest, BackupOfAReplacedFileByUtcTime) {
    install("-- new\n", nullptr);
    // The old file is not a cart at all, and the backup copies its bytes as they are.
    test_write_file(env.file("game.vx.png"), "the old file's bytes");
    ASSERT_EQ(save_working_cart(env.file("game.vx.png").c_str()), 0);
    // The backup name is the UTC stamp as year, month and day, an underscore, then hour, minute
    // and second, another underscore, and the replaced file's name.
    EXPECT_EQ(backups(), std::vector<std::string>{"20210302_140509_game.vx.png"});
    EXPECT_EQ(test_read_file(env.file("backup/20210302_140509_game.vx.png")), "the old file's bytes");

    // Saving again under the working file name makes no backup.
    fixed_wall_time += 60;
    // The file exists but is already the working file, so it is overwritten without a copy.
    ASSERT_EQ(save_working_cart(env.file("game.vx.png").c_str()), 0);
    EXPECT_EQ(backups().size(), 1u);

    // A backup of the working cart itself, and of an unnamed one.
    ASSERT_EQ(save_backup(env.file("game.vx").c_str(), 0), 0);
    // An empty name is backed up as untitled.vx.
    ASSERT_EQ(save_backup("", 0), 0);
    owned_cart back(mebo_load_vemox_cart(env.file("backup/20210302_140609_untitled.vx").c_str()));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_STREQ(back->code, working_cart()->code);
    EXPECT_TRUE(mebo_file_exists(env.file("backup/20210302_140609_game.vx").c_str()));
    // With 1, the same call on a file that does not exist returns 1.
    EXPECT_EQ(save_backup(env.file("missing.vx").c_str(), 1), 1);
}

TEST_F(SaveTest, AFailedBackupStopsTheSave) {
    install("-- new\n", nullptr);
    test_write_file(env.file("game.vx"), "old");
    // A regular file standing where the backup folder belongs makes the backup fail.
    test_write_file(env.file("backup"), "a file where the backup folder goes");
    // The old file is backed up before it is replaced. When that step fails, the save returns
    // nonzero and the file is left alone.
    EXPECT_NE(save_working_cart(env.file("game.vx").c_str()), 0);
    EXPECT_EQ(test_read_file(env.file("game.vx")), "old");
    // The working name stays the sandboxed name that install gave the unnamed cart, keyed by its
    // saved hash.
    EXPECT_STREQ(wcart.working_filename, get_sandboxed_cstore_filename(wcart.saved_hash));
    EXPECT_EQ(console_texts(), std::vector<std::string>{"could not back up the old file"});
    EXPECT_STREQ(app.message_bar.text, "** failed to save **");
}

// Code a text cart would give back cut (a line read as a section's key) is
// refused before anything is written, a backup included; a picture keeps it.
TEST_F(SaveTest, CodeATextCartCannotHoldIsRefusedWithItsLine) {
    vemox_cart *cart = install("x=1\n__gfx__\n77\n");
    test_write_file(env.file("game.vx"), "old");
    // The refusal comes before the backup step, so the old file stays and the backup folder stays
    // empty.
    EXPECT_NE(save_working_cart(env.file("game.vx").c_str()), 0);
    EXPECT_EQ(test_read_file(env.file("game.vx")), "old");
    EXPECT_TRUE(backups().empty());
    EXPECT_EQ(console_texts(), std::vector<std::string>{"code line 2 reads as a section header: __gfx__"});
    EXPECT_STREQ(app.message_bar.text, "** failed to save **");
    // A refused save does not take the target as the working file.
    EXPECT_STRNE(wcart.working_filename, env.file("game.vx").c_str());

    // The png form keeps the same code, so the cart saves there and reads back unchanged.
    ASSERT_EQ(save_working_cart(env.file("game.vx.png").c_str()), 0);
    owned_cart back(load_vemox_cart_any_format(env.file("game.vx.png").c_str()));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_STREQ(back->code, cart->code);
}

TEST_F(SaveTest, SizeWarningsAndRefusals) {
    // The generated code compresses to more than the png limit, as the size line checked below
    // shows.
    vemox_cart *cart = install(noise_code(20000, 3));
    // Saving as png over the limit returns 1 and writes nothing, leaving a two-line report.
    ASSERT_EQ(save_working_cart(env.file("big.png").c_str()), 1);
    EXPECT_FALSE(mebo_file_exists(env.file("big.vx.png").c_str()));
    ASSERT_EQ(console_lines().size(), 2u);
    // Each console line is stored with a number beside its text, and the tests compare both.
    EXPECT_EQ(console_lines()[0], std::make_pair(std::string("compressed code size too large\n"), 8));
    const std::string sizes = console_lines()[1].first;
    int compressed = 0, limit = 0;
    // The second line reads "compressed / limit bytes". Both numbers are parsed out, so the check
    // does not depend on the exact compressed size.
    ASSERT_EQ(std::sscanf(sizes.c_str(), "%d / %d bytes", &compressed, &limit), 2) << sizes;
    EXPECT_GT(compressed, 15616);
    EXPECT_EQ(limit, 15616);

    console_lines().clear();
    // The .vx form has no such limit. The same cart saves, and four lines repeat the size line and
    // say the .vx file was written anyway.
    ASSERT_EQ(save_working_cart(env.file("big").c_str()), 0);
    std::vector<std::pair<std::string, int>> want = {{"warning: compressed code too big", 9},
                                                     {"to be exported or saved as png", 9},
                                                     {sizes, 6},
                                                     {"(saving .vx anyway)", 6}};
    EXPECT_EQ(console_lines(), want);
    owned_cart back(mebo_load_vemox_cart(env.file("big.vx").c_str()));
    EXPECT_STREQ(back->code, cart->code);
}

TEST_F(SaveTest, BlankLabelWarnsAndSaves) {
    vemox_cart *cart = install("-- no label\n");
    // A missing label and a label of a single colour both count as blank. Either way the two
    // warning lines appear and the save still returns 0.
    for (bool has_label : {false, true}) {
        console_lines().clear();
        if (!has_label) {
            // The first pass frees the label that install made and leaves none. The second pass
            // puts an empty bitmap in its place.
            mebo_destroy_bitmap(cart->label);
            cart->label = nullptr;
        } else {
            cart->label = mebo_create_bitmap(128, 128, 8);  // all one colour
        }
        ASSERT_EQ(save_working_cart(env.file("l.png").c_str()), 0);
        std::vector<std::pair<std::string, int>> want = {{"warning: label is blank", 9},
                                                         {"run cart and ctrl-7 to capture", 10}};
        EXPECT_EQ(console_lines(), want);
    }
    EXPECT_TRUE(mebo_file_exists(env.file("l.vx.png").c_str()));
}

TEST_F(SaveTest, IncludesAreNotSavedAsPng) {
    // A line with #include stops the cart from being saved as png: the result is 1 and no file
    // appears. The .vx form keeps the line word for word.
    install("a=1\n#include other.lua\n");
    EXPECT_EQ(save_working_cart(env.file("inc.png").c_str()), 1);
    EXPECT_FALSE(mebo_file_exists(env.file("inc.vx.png").c_str()));
    ASSERT_EQ(save_working_cart(env.file("inc").c_str()), 0);
    owned_cart back(mebo_load_vemox_cart(env.file("inc.vx").c_str()));
    EXPECT_STREQ(back->code, "a=1\n#include other.lua\n");
}

TEST_F(SaveTest, TheCodeTabsAreJoinedBeforeSaving) {
    vemox_cart *cart = install("a=1\n-->8\nb=2");
    // The editor's tab buffers hold the text being edited, and here tab 1 is changed without
    // touching cart->code.
    std::strcpy(pstate.code_tab[1]->text, "b=3");
    // Saving first joins the tabs back into cart->code, with the -->8 separator line between them.
    // So a=1 and b=3 give a=1, newline, -->8, newline, b=3.
    ASSERT_EQ(save_working_cart(env.file("t").c_str()), 0);
    EXPECT_STREQ(cart->code, "a=1\n-->8\nb=3");
    owned_cart back(mebo_load_vemox_cart(env.file("t.vx").c_str()));
    EXPECT_STREQ(back->code, "a=1\n-->8\nb=3");
}

TEST_F(SaveTest, WriteFailureKeepsTheNameAndHash) {
    install("-- x\n", "kept.vx");
    std::string hash = wcart.saved_hash;
    // A folder that does not exist makes the write fail. The name and hash from install stay as
    // they were, so the cart is not marked as saved.
    EXPECT_NE(save_working_cart(env.file("no/folder/x").c_str()), 0);
    EXPECT_STREQ(wcart.working_filename, "kept.vx");
    EXPECT_EQ(wcart.saved_hash, hash);
    EXPECT_STREQ(app.message_bar.text, "** failed to save **");

    // A cart the user marked read-only is not replaced.
    std::string locked = env.file("locked.vx");
    test_write_file(locked, "kept as it is");
    // Mode 0444 removes write permission, so the save returns nonzero and the file keeps its
    // bytes.
    ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
    EXPECT_NE(save_working_cart(locked.c_str()), 0);
    EXPECT_EQ(test_read_file(locked), "kept as it is");
    EXPECT_STREQ(wcart.working_filename, "kept.vx");
}

TEST_F(SaveTest, QuickSaveMessages) {
    install("-- quick\n");
    // With an empty working name, the quick save has nowhere to write.
    wcart.working_filename[0] = 0;
    // Across the calls with 1 and 0, the console gets a single line, and the message bar gets its
    // own wording of the same outcome.
    do_quick_save(1);
    do_quick_save(0);
    EXPECT_EQ(console_texts(), std::vector<std::string>{"please speficy a filename"});
    EXPECT_STREQ(app.message_bar.text, "*** no filename. not saved! ***");

    char bbs[1024];
    // A cart whose path lies under the app data folder's bbs/carts is refused by its path alone.
    mebo_prefix_with_appdata_path("bbs/carts/x.vx.png", bbs);
    std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", bbs);
    console_lines().clear();
    do_quick_save(1);
    do_quick_save(0);
    EXPECT_EQ(console_texts(), std::vector<std::string>{"can not overwrite bbs cart"});
    EXPECT_STREQ(app.message_bar.text, "* can not overwrite bbs cart! *");

    // A working name in a folder that does not exist gives a plain save failure.
    std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", env.file("no/x.vx").c_str());
    console_lines().clear();
    do_quick_save(1);
    do_quick_save(0);
    EXPECT_EQ(console_texts(), std::vector<std::string>{"save failed"});
    EXPECT_STREQ(app.message_bar.text, "** save failed **");

    // Saved: the folder shown from the root folder's last '/' on, without
    // the current folder.
    ASSERT_EQ(mebo_mkdir(env.file("carts").c_str()), 0);
    ASSERT_EQ(mebo_mkdir(env.file("carts/sub").c_str()), 0);
    // The root path ends in '/', so the shown name starts right after the home folder.
    std::snprintf(pstate.root_path, sizeof pstate.root_path, "%s/", env.home.path.c_str());
    struct shown {
        const char *file, *current, *line;
    } cases[] = {{"carts/sub/q.vx", "", "saved carts/sub/q.vx"},
                 {"carts/sub/q.vx", "carts/", "saved sub/q.vx"},
                 {"carts/sub/q.vx", "carts/sub/", "saved q.vx"},
                 {"q.vx", "", "saved q.vx"}};
    // Worked through: with root env.home.path plus '/' and current path carts/, the file
    // carts/sub/q.vx is shown as sub/q.vx. With current path carts/sub/, only q.vx is left.
    for (auto &c : cases) {
        std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", env.file(c.file).c_str());
        std::snprintf(pstate.current_path, sizeof pstate.current_path, "%s", c.current);
        console_lines().clear();
        do_quick_save(1);
        EXPECT_EQ(console_texts(), std::vector<std::string>{c.line}) << c.file << " " << c.current;
    }
    // With no root path, the console shows the full path, while the message bar after the 0 call
    // shows only the file name.
    pstate.root_path[0] = 0;
    do_quick_save(1);
    EXPECT_EQ(console_texts().back(), "saved " + env.home.path + "/q.vx");
    do_quick_save(0);
    EXPECT_STREQ(app.message_bar.text, "saved q.vx");
}

// The draw asks every frame whether the working cart came from the web
// service: the answer goes by the paths' text and makes no folder, in the
// home option's folder or in the user's home.
TEST_F(SaveTest, WebCartsAreToldByThePathAlone) {
    // option_home is never created, and the checks at the end prove the query did not create it.
    std::string option_home = env.file("not_made"), user_home = env.file("user");
    ASSERT_EQ(mebo_mkdir(user_home.c_str()), 0);
    // HOME points at a folder made for this test while home_variable lives.
    test_env_var home_variable("HOME", user_home.c_str());
    std::string title = mebo_state.application_title;
    // This is the user data path built from HOME and the application title, which the answers show
    // is used when the home option is empty.
    std::string user_data = user_home + "/.morvanix/" + title + "/";
    struct asked {
        const char *home_option;
        std::string file;
        int from_web;
    } cases[] = {{option_home.c_str(), option_home + "/bbs/carts/x.vx.png", 1},
                 {option_home.c_str(), option_home + "/carts/x.vx", 0},
                 {option_home.c_str(), user_data + "bbs/carts/x.vx.png", 0},
                 {option_home.c_str(), "", 0},
                 {"", user_data + "bbs/carts/x.vx.png", 1},
                 {"", user_data + "carts/x.vx", 0},
                 {"", option_home + "/bbs/carts/x.vx.png", 0}};
    // Only a file under bbs/carts of the home in force counts: the option's folder when it is set,
    // otherwise the HOME data path. A bbs path under the other home, an ordinary carts path, or an
    // empty name gives 0.
    for (const asked &c : cases) {
        std::snprintf(cconfig.home, sizeof cconfig.home, "%s", c.home_option);
        std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", c.file.c_str());
        EXPECT_EQ(working_cart_from_web(), c.from_web) << "home " << c.home_option << ", file " << c.file;
    }
    // The query works on the path text alone, so neither home folder is created.
    EXPECT_FALSE(std::filesystem::exists(option_home));
    EXPECT_FALSE(std::filesystem::exists(user_home + "/.morvanix"));
}

TEST_F(SaveTest, ExternalChanges) {
    install("-- mine\n");
    EXPECT_EQ(detect_external_changes(), 0);  // the sandboxed name: no file
    std::string path = env.file("ext.vx");
    ASSERT_EQ(save_working_cart(path.c_str()), 0);
    // Right after a save, the file matches the saved hash.
    EXPECT_EQ(detect_external_changes(), 0);
    // The saved text of the "-- mine" cart is kept so it can be written back later.
    std::string loaded_text = test_read_file(path);

    // Another program rewrites the file with other code.
    owned_cart other(mebo_create_vemox_cart());
    other->version = CART_TEXT_VERSION;
    fill_cart(other.get(), 5, "-- theirs\n");
    // The file now holds a cart that matches nothing the working cart has loaded or saved.
    ASSERT_EQ(mebo_save_vemox_cart(other.get(), path.c_str()), 0);
    EXPECT_EQ(detect_external_changes(), 1);
    // Detection only reports, and the working cart is untouched until a quick load.
    EXPECT_STREQ(working_cart()->code, "-- mine\n");
    // The quick load reads the file in, keeps the working name, reports on the bar, and leaves
    // nothing flagged as changed from outside.
    do_quick_load();
    EXPECT_STREQ(working_cart()->code, "-- theirs\n");
    EXPECT_STREQ(app.message_bar.text, "loaded external changes");
    EXPECT_EQ(wcart.working_filename, path);
    EXPECT_EQ(detect_external_changes(), 0);

    // The working cart changed here only: not an external change.
    std::strcpy(working_cart()->code, "-- edited\n");
    EXPECT_EQ(detect_external_changes(), 0);
    // The file holds the cart as it was when loaded: not an external change.
    std::strcpy(wcart.saved_hash, "0000");
    EXPECT_EQ(detect_external_changes(), 0);
    test_write_file(path, loaded_text);
    EXPECT_EQ(detect_external_changes(), 1);  // neither loaded, saved nor working
    EXPECT_EQ(detect_unsaved_changes(), 0);
    EXPECT_EQ(unsaved_changes_confirmation(), 0);
}

// A quick load of a cart whose file no longer loads says so and why, in the
// message bar and on standard error, and keeps the cart in memory; a cart
// without a file of its own says nothing. The bar names the file, cut where
// its name would push the reason out, and marks the cut.
TEST_F(SaveTest, AQuickLoadThatFailsSaysWhy) {
    struct failed_case {
        const char *name;
        const char *file;
        const char *content;  // null: the file is deleted
        const char *reason;
        const char *shown;  // the bar's text
    };
    // In the long-name case, the name is cut after a_rather_long_ and two dots mark the cut, so
    // the whole reason still fits on the bar.
    const failed_case cases[] = {
        {"deleted", "gone.vx", nullptr, "could not open file", "could not load gone.vx: could not open file"},
        {"garbage", "gone.vx", "\x01\x7f garbage\n", "not a cart file", "could not load gone.vx: not a cart file"},
        {"empty", "gone.vx", "", "empty file", "could not load gone.vx: empty file"},
        {"long name", "a_rather_long_cart_file_name_for_a_game.vx", "garbage\n", "not a cart file",
         "could not load a_rather_long_..: not a cart file"},  // no font here, so no ellipsis glyph
    };
    for (const failed_case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string path = env.file(c.file);
        install("-- mine\n");
        // Each case first saves the cart so the quick load has a named file, then spoils or
        // deletes that file.
        ASSERT_EQ(save_working_cart(path.c_str()), 0);
        if (c.content)
            test_write_file(path, c.content);
        else
            std::filesystem::remove(path);
        // The bar is cleared so that an earlier message cannot satisfy the check.
        app.message_bar.text[0] = 0;
        // gtest's internal capture collects what the quick load writes to standard error: a path
        // line, then a reason line.
        testing::internal::CaptureStderr();
        do_quick_load();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "could not load " + path + "\n" + c.reason + "\n");
        EXPECT_STREQ(app.message_bar.text, c.shown);
        // A failed load leaves the cart in memory as it was.
        EXPECT_STREQ(working_cart()->code, "-- mine\n");
    }
    // Installed without a name, the cart has the sandboxed name and no file of its own, so the
    // quick load writes nothing anywhere.
    install("-- no file\n");
    app.message_bar.text[0] = 0;
    testing::internal::CaptureStderr();
    do_quick_load();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_STREQ(app.message_bar.text, "");
}
