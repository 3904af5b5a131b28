// reload, cstore and save from carts: the working cart's bytes, charges,
// the stalls of switching files, the working cart's sandboxed file, and
// names that would leave the cstore folder.
#include "console/reload.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>

#include "cart/cstore.h"
#include "cart/embedded.h"
#include "cart/image.h"
#include "cart/text.h"
#include "cart/cart_fixtures.h"
#include "cart/compress.h"
#include "cart/working_fixture.h"
#include "console/draw_fixture.h"
#include "console/host_work.h"
#include "console/tabs.h"
#include "framework/log_capture.h"
#include "framework/p_common.h"
#include "framework/write_allowance.h"
#include "shell/hooks.h"  // the fixture ties the shell in
#include "support/test_support.h"

namespace {

struct reload_test : draw_test {
    working_env env;
    vemox_cart *working = mebo_create_vemox_cart();
    void SetUp() override {
        draw_test::SetUp();
        // The working cart as loaded; console memory is the fixture's cart.
        for (int a = 0; a < 0x4300; a++) cart_image_write(working, a, (a * 5 + 1) & 0xFF);
        pitem[0].cart = working;
        bind_api(std::initializer_list<const char *>{"reload", "cstore"});
    }
    void TearDown() override {
        pitem[0].cart = nullptr;
        mebo_destroy_vemox_cart(working);
        draw_test::TearDown();
    }
    // The file's path, to be looked at as another program would.
    std::string cstore_file(const std::string &name) {
        char path[1024];
        return mebo_prefix_with_appdata_path(("cstore/" + name).c_str(), path);
    }
    void write_cart(const std::string &name, int fill) {
        vemox_cart *c = mebo_create_vemox_cart();
        for (int a = 0; a < 0x4300; a++) cart_image_write(c, a, fill);
        std::filesystem::create_directories(std::filesystem::path(cstore_file(name)).parent_path());
        ASSERT_EQ(mebo_save_vemox_cart(c, cstore_file(name).c_str()), 0);
        mebo_destroy_vemox_cart(c);
    }
    std::string error() {
        std::string e = pstate.request == 4 ? pstate.vemox_error_string : "";
        pstate.request = 0;
        lua_cpu_prepare_for_resume();
        return e;
    }
    int files_under_home() {
        int n = 0;
        for (auto &entry : std::filesystem::recursive_directory_iterator(env.home.path))
            n += entry.is_regular_file();
        return n;
    }
};

}  // namespace

TEST_F(reload_test, ReloadCopiesTheWorkingCartAndCharges) {
    EXPECT_EQ(run("poke(0x10, 0) poke(0x42ff, 0) return reload()"), "17152");
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x10), (0x10 * 5 + 1) & 0xFF);
    EXPECT_EQ(vemox_peek(&pstate, cart, 0x42FF), (0x42FF * 5 + 1) & 0xFF);
    EXPECT_EQ(run("return reload(0x6000, 0, 0x2000)"), "8192");
    EXPECT_EQ(page_picture(0, 0, 3, 0), "1060") << "the sprite sheet drawn on the screen";

    struct {
        const char *function, *args;
        int64_t cycles;
    } charges[] = {
        {"reload", "", 2 * 0x8000},        {"reload", "0, 0, 16", 2 * 16 * 8},
        {"reload", "0, 0, 10000", 2 * 4096 * 8}, {"reload", "0, 0, -5", 0},
        {"cstore", "0, 0, 16", 2 * 16 * 64},     {"cstore", "0, 0, -5", 0},
    };
    for (auto &c : charges) EXPECT_EQ(charge_of(c.function, c.args), c.cycles) << c.function << "(" << c.args << ")";
    EXPECT_EQ(run("return reload(0, 0, 40000)"), "-25536") << "too long to copy, still returned";
}

// A file access is host work beside the bytes it copies: finding the file,
// its bytes (a picture cart's decoded picture too), and for cstore the
// replaced file's (a picture cart's picture made again too). Within the update's free share it costs what its bytes
// cost; past it, the host work pays too.
TEST_F(reload_test, FileAccessesPayForTheFilePastTheFreeShare) {
    write_cart("a.vx", 0x5a);
    EXPECT_EQ(run("return cstore(0, 0, 0x4300, 'p.vx.png')"), "17152");
    const int64_t byte = host_work_units[HOST_FILE_BYTE];
    const int64_t text = byte * std::filesystem::file_size(cstore_file("a.vx"));
    const int64_t png = byte * (std::filesystem::file_size(cstore_file("p.vx.png")) + 160 * 205 * 4);
    const int64_t lookup = host_work_units[HOST_FILE_FOUND], replace = host_work_units[HOST_FILE_REPLACED];
    struct {
        const char *function, *args;
        int64_t ordinary, host;  // spend_cpu units (two cycles each); host work units
    } cases[] = {
        {"reload", "0x6000, 0, 0x2000, 'a.vx'", 4096 * 8, lookup + text},
        {"reload", "0, 0, -1, 'a.vx'", 0, lookup + text},
        {"reload", "0, 0, 1, 'p.vx.png'", 8, lookup + png},
        {"reload", "0, 0, 1, 'missing.vx'", 8, lookup},
        {"reload", "0, 0, 1, '__x'", 8, lookup},
        {"cstore", "0, 0, -1, 'a.vx'", 0, lookup + text + replace + text},
        {"cstore", "0, 0, 16, 'p.vx.png'", 16 * 64,
         lookup + png + replace + host_work_units[HOST_PICTURE_ENCODED] + png},
    };
    for (auto &c : cases) {
        std::string call = std::string(c.function) + "(" + c.args + ")";
        // A picture cart's code is compressed as it is written.
        int64_t before = compress_steps_taken();
        int64_t host = host_units_of(c.function, c.args);
        int64_t code_writer = (compress_steps_taken() - before) * host_work_units[HOST_CODE_COMPRESSED];
        EXPECT_EQ(host - code_writer, c.host) << call;
        lua_host_work_new_update();
        vx_cpu.host_owed = 0;
        int64_t past_share = std::max<int64_t>(host - LUA_HOST_FREE_UNITS, 0);
        EXPECT_EQ(charge_of(c.function, c.args), 2 * c.ordinary + paid_host_cycles(past_share)) << call << " in an update";
        spend_free_host_work();
        EXPECT_EQ(charge_of(c.function, c.args), 2 * c.ordinary + paid_host_cycles(host)) << call << " past its share";
    }
    EXPECT_EQ(host_units_of("reload", "0, 0, 16"), 0) << "the working cart is no file access";
}

// A cart file past the largest a reader takes is refused by its size before
// any of it is read: reload copies nothing and pays only for finding it,
// cstore leaves it as it is. One byte less reads as the cart it holds.
TEST_F(reload_test, ACartFilePastTheLargestIsRefusedByItsSize) {
    auto write_padded = [&](const std::string &name, size_t size) {
        // A text cart whose sprite sheet's rows run on: the reader takes all
        // but the first 128 rows as nothing.
        std::string text = "vemo-x cartridge // x\nversion 29\n__gfx__\n";
        while (text.size() < size) text += std::string(127, '7') + "\n";
        text.resize(size);
        std::filesystem::create_directories(std::filesystem::path(cstore_file(name)).parent_path());
        FILE *f = std::fopen(cstore_file(name).c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    };
    write_padded("fits.vx", CART_FILE_MAX);
    write_padded("big.vx", CART_FILE_MAX + 1);
    const int64_t lookup = host_work_units[HOST_FILE_FOUND];
    EXPECT_EQ(run("poke(0, 0) return reload(0, 0, 1, 'fits.vx')"), "1");
    EXPECT_EQ(vemox_peek(&pstate, cart, 0), 0x77);
    EXPECT_EQ(host_units_of("reload", "0, 0, 1, 'fits.vx'"), lookup + host_work_units[HOST_FILE_BYTE] * CART_FILE_MAX);
    EXPECT_EQ(run("poke(0, 0) return reload(0, 0, 1, 'big.vx')"), "0");
    EXPECT_EQ(vemox_peek(&pstate, cart, 0), 0);
    EXPECT_EQ(host_units_of("reload", "0, 0, 1, 'big.vx'"), lookup);
    EXPECT_EQ(run("return cstore(0, 0, 1, 'big.vx')"), "0");
    EXPECT_EQ(std::filesystem::file_size(cstore_file("big.vx")), static_cast<uintmax_t>(CART_FILE_MAX + 1));
}

// save() and info() compress the whole code: each call's host work counts
// every step of the code writer (and a save the file it replaced), however
// many calls came before it in the update, and a text that makes the
// writer's search dear pays for it.
TEST_F(reload_test, SaveAndInfoPayForTheStepsTheCodeWriterTakes) {
    bind_api(std::initializer_list<const char *>{"save", "info"});
    pstate.headless = 1;
    std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", env.file("game.vx").c_str());
    std::string code, letters;
    for (int i = 0; code.size() < 4000; i++) code += "x" + std::to_string(i % 50) + "=y+" + std::to_string(i) + "\n";
    for (uint32_t seed = 1; letters.size() < code.size();) {
        seed = seed * 1103515245 + 12345;
        letters += (seed >> 16) & 1 ? 'a' : 'b';
    }
    int64_t steps_of_code = 0;
    for (const std::string &text : {code, "--" + letters}) {
        std::snprintf(working->code, CART_CODE_MAX + 1, "%s", text.c_str());
        split_code_to_tabs();
        for (const char *function : {"save", "info"}) {
            lua_host_work_new_update();
            charge_of(function, "");  // the first may make the file
            int64_t before = compress_steps_taken();
            int64_t units = host_units_of(function, "");
            int64_t steps = compress_steps_taken() - before;
            EXPECT_GE(steps, (int64_t)text.size()) << function;
            int64_t replaced = std::string(function) == "save" ? host_work_units[HOST_FILE_REPLACED] : 0;
            EXPECT_EQ(units, replaced + steps * host_work_units[HOST_CODE_COMPRESSED]) << function;
            if (text == code) steps_of_code = steps;
            else EXPECT_GT(steps, 2 * steps_of_code) << "two letters in no order cost the writer more than code does";
        }
    }
    EXPECT_TRUE(mebo_file_exists(env.file("game.vx").c_str()));
    vemox_free_code_tabs();
}

TEST_F(reload_test, ReloadIntoTheDisabledUpperHalf) {
    EXPECT_EQ(run("return reload(0x8000, 0, 16)"), "16");
    EXPECT_EQ(error(), "bad memory access");
}

TEST_F(reload_test, SwitchingFilesStalls) {
    write_cart("a.vx", 0x11);
    write_cart("b.vx", 0x22);
    struct {
        const char *call;
        int cooldown_before, busy, cooldown;
        const char *peek;
    } steps[] = {
        {"reload(0, 0, 0x4300, 'a.vx')", 0, 30, 28, "17"},
        {"reload(0, 0, 0x4300, 'a.vx')", 28, 0, 28, "17"},   // the same file: no stall
        {"reload()", 28, 2, 28, "1"},                         // back to the working cart
        {"reload()", 20, 0, 20, "1"},
        {"reload(0, 0, 16, '/b.vx')", 5, 25, 28, "34"},       // a leading '/' is dropped
        {"reload(0, 0, 16, 'missing.vx')", 0, 30, 28, "34"},  // stalls, reads nothing
    };
    for (auto &s : steps) {
        wcart.busy_ticks = 0;
        wcart.cart_swap_cooldown = s.cooldown_before;
        run(s.call);
        EXPECT_EQ(wcart.busy_ticks, s.busy) << s.call;
        EXPECT_EQ(wcart.cart_swap_cooldown, s.cooldown) << s.call;
        EXPECT_EQ(run("return peek(0)"), s.peek) << s.call;
    }
    EXPECT_EQ(run("return reload(0, 0, 4, 'missing.vx')"), "0");
}

TEST_F(reload_test, CstoreWritesTheWorkingCartsSandboxedFile) {
    std::snprintf(wcart.saved_hash, sizeof wcart.saved_hash, "%s", std::string(40, 'c').c_str());
    EXPECT_EQ(run("poke(0x100, 0x77) poke(0x42ff, 0x66) return cstore()"), "17152");
    EXPECT_EQ(cart_image_read(working, 0x100), 0x77) << "the working cart changes too";
    std::string path = get_sandboxed_cstore_filename(wcart.saved_hash);
    vemox_cart *stored = mebo_load_vemox_cart(path.c_str());
    ASSERT_NE(stored, nullptr) << path;
    EXPECT_EQ(cart_image_read(stored, 0x100), 0x77);
    EXPECT_EQ(cart_image_read(stored, 0x42FF), 0x66);
    mebo_destroy_vemox_cart(stored);
    EXPECT_EQ(wcart.busy_ticks, 30);

    // A named file of the cstore folder, read back by reload.
    EXPECT_EQ(run("poke(0x200, 0x5a) return cstore(0, 0x200, 1, 'saved.vx'), reload(0x300, 0, 1, 'saved.vx'), peek(0x300)"),
              "1\t1\t90");
    EXPECT_TRUE(mebo_file_exists(cstore_file("saved.vx").c_str()));
}

// The sandboxed file of an embedded cart holds only the bytes stored into
// it: a reload reads them over the embedded cart's own bytes.
TEST_F(reload_test, ReloadFromAnEmbeddedCartAfterCstore) {
    vemox_cart *game = mebo_create_vemox_cart();
    for (int a = 0; a < 0x4300; a++) cart_image_write(game, a, (a * 7 + 3) & 0xFF);
    mount_embedded_cart(game, "game.vx");
    EXPECT_EQ(run("for i = 0, 7 do poke(0x1000 + i, 0xe0 + i) end return cstore(2, 0x1002, 4, 'game.vx')"), "4");
    for (const char *name : {"game.vx", "game"}) {
        EXPECT_EQ(run(std::string("return reload(0x2000, 0, 8, '") + name + "')"), "8") << name;
        for (int i = 0; i < 8; i++) {
            int want = i >= 2 && i < 6 ? 0xE0 + i : cart_image_read(game, i);
            EXPECT_EQ(vemox_peek(&pstate, cart, 0x2000 + i), want) << name << " byte " << i;
        }
    }
    mebo_destroy_vemox_cart(game);
}

TEST_F(reload_test, NamesThatWouldLeaveTheFolderAreRefused) {
    write_cart("ok.vx", 3);
    int files = files_under_home();
    const std::vector<uint8_t> working_before = memory_image(working);
    // An empty name is no file either, never the working cart.
    for (const char *name : {"", "__x", "__", "../x", "/x/y", "a/b", "..", "a\\\\b"}) {
        wcart.busy_ticks = 0;
        std::string quoted = std::string("'") + name + "'";
        EXPECT_EQ(run("return cstore(0, 0, 16, " + quoted + "), reload(0, 0, 16, " + quoted + ")"), "0\t0") << name;
        EXPECT_EQ(wcart.busy_ticks, 0) << name;
    }
    EXPECT_EQ(run("return cstore(0, 0, 16, '" + std::string(512, 'n') + "')"), "0");
    EXPECT_EQ(files_under_home(), files) << "no file written";
    EXPECT_EQ(memory_image(working), working_before) << "the working cart unchanged";
}

TEST_F(reload_test, VemoxCstoreSavesTheWorkingCartsFile) {
    vemox_poke(&pstate, cart, 0x20, 0x44);
    vemox_cart *target = mebo_create_vemox_cart();
    wcart.busy_ticks = 35;
    std::snprintf(wcart.last_cart_path, sizeof wcart.last_cart_path, "x.vx");
    // Bytes past 0x42FF of the target land nowhere.
    EXPECT_EQ(vemox_cstore(nullptr, target, 0x4200, 0x20, 0x200), 0) << "no file: nothing saved";
    EXPECT_EQ(cart_image_read(target, 0x4200), 0x44);
    EXPECT_EQ(wcart.busy_ticks, 40);
    EXPECT_STREQ(wcart.last_cart_path, "");

    std::string file = cstore_file("work.vx");
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", file.c_str());
    EXPECT_EQ(vemox_cstore(nullptr, working, 0, 0x20, 1), 1);
    vemox_cart *saved = mebo_load_vemox_cart(file.c_str());
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(cart_image_read(saved, 0), 0x44);
    EXPECT_EQ(wcart.busy_ticks, 40) << "min(busy, 20) + 20";
    mebo_destroy_vemox_cart(saved);
    mebo_destroy_vemox_cart(target);
}

// A link in the cstore folder may point anywhere: reload reads only files
// really inside, and cstore never writes through a link.
TEST_F(reload_test, LinksInTheCstoreFolderAreFollowedOnlyInside) {
    write_cart("ok.vx", 3);
    std::string outside = env.home.file("outside.vx");
    vemox_cart *c = mebo_create_vemox_cart();
    for (int a = 0; a < 0x4300; a++) cart_image_write(c, a, 9);
    ASSERT_EQ(mebo_save_vemox_cart(c, outside.c_str()), 0);
    mebo_destroy_vemox_cart(c);
    std::string before = test_read_file(outside);
    ASSERT_EQ(symlink(outside.c_str(), cstore_file("away.vx").c_str()), 0);
    ASSERT_EQ(symlink(cstore_file("ok.vx").c_str(), cstore_file("near.vx").c_str()), 0);
    // An absolute link whose text climbs after a link: the system follows
    // the link first, and so does the walk.
    std::string folder = cstore_file("");
    ASSERT_EQ(mkdir((folder + "a").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(env.home.file("odir").c_str(), 0755), 0);
    ASSERT_EQ(symlink(env.home.file("odir").c_str(), (folder + "a/up").c_str()), 0);
    ASSERT_EQ(symlink((folder + "a/up/../outside.vx").c_str(), cstore_file("climb.vx").c_str()), 0);

    for (const char *name : {"away.vx", "climb.vx"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(run(std::string("return reload(0, 0, 16, '") + name + "'), peek(0)"),
                  "0\t" + std::to_string(cart_image_read(cart, 0)));
        EXPECT_EQ(run(std::string("return cstore(0, 0, 16, '") + name + "')"), "0");
    }
    EXPECT_EQ(test_read_file(outside), before);
    EXPECT_EQ(run("return reload(0x100, 0, 1, 'near.vx'), peek(0x100)"), "1\t3") << "a link inside is read";
    EXPECT_EQ(run("poke(0, 5) return cstore(0, 0, 16, 'near.vx')"), "16") << "and written through";
    EXPECT_EQ(run("return reload(0x100, 0, 1, 'ok.vx'), peek(0x100)"), "1\t5");
    struct stat st;
    ASSERT_EQ(lstat(cstore_file("near.vx").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
    EXPECT_EQ(run("return reload(0, 0, 16, 'ok.vx\\0/../../x'), cstore(0, 0, 16, 'ok.vx\\0x')"), "0\t0");
}

// A file's every name, a hard link or a link inside the folder, is that one
// file: a store by one name is what a store or a reload by another finds,
// and its links stay.
TEST_F(reload_test, EveryNameOfAFileReadsAndWritesThatFile) {
    write_cart("a.vx", 0);
    ASSERT_EQ(link(cstore_file("a.vx").c_str(), cstore_file("b.vx").c_str()), 0);
    ASSERT_EQ(symlink("a.vx", cstore_file("l.vx").c_str()), 0);
    EXPECT_EQ(run("poke(0, 0x11) poke(1, 0x22) cstore(0, 0, 1, 'a.vx') cstore(1, 1, 1, 'b.vx') "
                  "return reload(0x100, 0, 2, 'l.vx'), peek(0x100), peek(0x101)"),
              "2\t17\t34");
    for (const char *stored : {"a.vx", "b.vx", "l.vx"})
        for (const char *read : {"a.vx", "b.vx", "l.vx"}) {
            std::string call = std::string("poke(2, peek(2) + 1) cstore(2, 2, 1, '") + stored +
                               "') return reload(0x102, 2, 1, '" + read + "'), peek(0x102) == peek(2)";
            EXPECT_EQ(run(call), "1\ttrue") << stored << " then " << read;
        }
    struct stat a, b;
    ASSERT_EQ(stat(cstore_file("a.vx").c_str(), &a), 0);
    ASSERT_EQ(stat(cstore_file("b.vx").c_str(), &b), 0);
    EXPECT_EQ(a.st_ino, b.st_ino);
    EXPECT_EQ(a.st_nlink, 2u);
}

// A cstore refused or failed says so in the log, with the file (or the
// name) and the real cause, and returns 0 as before; nothing is written.
TEST_F(reload_test, RefusedAndFailedStoresAreLoggedWithTheirCause) {
    write_cart("ok.vx", 3);
    std::string outside = env.home.file("outside.vx");
    test_write_file(outside, "kept");
    ASSERT_EQ(symlink(outside.c_str(), cstore_file("away.vx").c_str()), 0);
    ASSERT_EQ(symlink("loop.vx", cstore_file("loop.vx").c_str()), 0);
    test_write_file(cstore_file("notes.vx"), "not a cart\n");
    ASSERT_EQ(mkdir(cstore_file("folder.vx").c_str(), 0755), 0);
    run("for a=0,0x42ff do poke(a, a) end");
    struct {
        const char *name;
        long long disk;  // bytes the disk takes (0: no bound)
        bool spent;      // the run's write allowance spent
        std::string line;
    } cases[] = {
        {"away.vx", 0, false, "cstore: could not write " + cstore_file("away.vx") + ": link leads out of its folder"},
        {"loop.vx", 0, false,
         "cstore: could not write " + cstore_file("loop.vx") + ": link loop (too many links followed)"},
        {"notes.vx", 0, false, "cstore: could not write " + cstore_file("notes.vx") + ": the file there is no cart, and is left as it is"},
        {"big.vx", 1000, false, "cstore: could not write " + cstore_file("big.vx") + ": File too large"},
        {"new.vx", 0, true, "cstore: could not write " + cstore_file("new.vx") + ": too much written to disk this run"},
        {"folder.vx", 0, false, "cstore: could not write " + cstore_file("folder.vx") + ": is a folder"},
        {".", 0, false, "cstore: refused the name \".\": not a file name"},
        {"a\\0b.vx", 0, false, "cstore: refused the name \"a\\0b.vx\": a zero byte in the name"},
        {"../x", 0, false, "cstore: refused the name \"../x\": not a plain file name"},
        {"__x", 0, false, "cstore: refused the name \"__x\": names beginning with __ are the player's"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        log_capture log;
        {
            std::unique_ptr<test_full_disk> full(c.disk ? new test_full_disk(c.disk) : nullptr);
            if (c.spent) write_allowance.files = WRITE_ALLOWANCE_FILES;
            // A whole image: a file larger than the room, and a log smaller.
            EXPECT_EQ(run(std::string("return cstore(0, 0, 0x4300, '") + c.name + "')"), "0");
            write_allowance_reset();
        }
        std::string text = log.text();
        EXPECT_TRUE(log.has(c.line + "\n")) << text;
        EXPECT_EQ(text.find("cross-device"), std::string::npos) << text;
        // A store said to begin is said to be refused on the next line (after
        // the allowance's line, said once a run).
        size_t next = text.find("vx_cstore: storing");
        if (next != std::string::npos) next = text.find('\n', next) + 1;
        if (next != std::string::npos && text.compare(next, 21, "writes: the cart made") == 0)
            next = text.find('\n', next) + 1;
        if (next != std::string::npos) {
            EXPECT_EQ(text.find(c.line), next) << text;
        }
    }
    EXPECT_EQ(test_read_file(outside), "kept");
    EXPECT_EQ(test_read_file(cstore_file("notes.vx")), "not a cart\n");
    EXPECT_FALSE(std::filesystem::exists(cstore_file("big.vx")));
}
