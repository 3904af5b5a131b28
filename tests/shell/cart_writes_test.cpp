// A cart's writes under the headless player: each kind of write counts
// what it made and grew by, and writes a file again no larger once the
// allowance is spent; a cart looping on each kind for ten seconds of frames
// stays within the run's one write allowance, the refusal is the call's own
// failure, and log.txt says once that the allowance is spent; a GIF counts
// as it is written. Cart data, outside the allowance, is kept across the
// cart's own restarts, and its new files have a bound of their own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "console/cdata.h"
#include "console/print_hook.h"
#include "console/state.h"
#include "framework/disk.h"
#include "framework/p_common.h"
#include "framework/write_allowance.h"
#include "lua/lua.h"
#include "shell/headless.h"
#include "shell/headless_fixture.h"
#include "support/test_support.h"

namespace {

constexpr int FRAMES = 300;
// Room left to the cart once its run has begun: a run that has written
// for long, so that each loop meets the bound within its ten seconds.
constexpr int ROOM_FILES = 6;
constexpr int64_t ROOM_BYTES = 256 << 10;

struct made {
    int files = 0;
    int64_t bytes = 0, largest = 0;
};

// Calls `visit` with every file and folder in the folders but the player's
// log, and its status.
template <typename Visit>
void walk_made(std::initializer_list<std::string> folders, Visit visit) {
    std::error_code e;
    for (const std::string &folder : folders)
        for (auto it = std::filesystem::recursive_directory_iterator(folder, e);
             !e && it != std::filesystem::recursive_directory_iterator(); it.increment(e)) {
            if (it->path().filename() == "log.txt") continue;
            struct stat st;
            if (::lstat(it->path().c_str(), &st) == 0) visit(it->path(), st);
        }
}

// Everything in the folders, with the bytes of files and folders as the file
// system gives them.
made count_made(std::initializer_list<std::string> folders) {
    made m;
    walk_made(folders, [&](const std::filesystem::path &, const struct stat &st) {
        m.files++;
        m.bytes += st.st_size;
        m.largest = std::max<int64_t>(m.largest, st.st_size);
    });
    return m;
}

// Every file and folder in the folders, with its content and size; a
// folder's are none, the size it was made with kept apart.
struct entry {
    std::string content;
    int64_t size;
    int64_t folder_size;
    bool operator==(const entry &) const = default;
};
std::map<std::string, entry> entries_in(std::initializer_list<std::string> folders) {
    std::map<std::string, entry> m;
    walk_made(folders, [&](const std::filesystem::path &path, const struct stat &st) {
        bool folder = S_ISDIR(st.st_mode);
        m[path] = {folder ? "" : test_read_file(path), folder ? 0 : (int64_t)st.st_size,
                   folder ? (int64_t)st.st_size : 0};
    });
    return m;
}

// What appeared between two looks: the files and folders made (with their
// sizes) and the bytes by which the files there before grew. A folder there
// before is left out: how its size follows its entries is the file system's
// (some grow it by a few bytes an entry), not a write of the cart's.
made grown(const std::map<std::string, entry> &before, const std::map<std::string, entry> &after) {
    made m;
    for (auto &[path, now] : after) {
        auto was = before.find(path);
        if (was == before.end()) {
            m.files++;
            m.bytes += now.size + now.folder_size;
        } else {
            m.bytes += std::max<int64_t>(now.size - was->second.size, 0);
        }
    }
    return m;
}

int count(const std::string &text, const std::string &part) {
    int n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
    return n;
}

struct write_loop {
    const char *kind, *code;
    bool stops;  // the call's failure stops the cart
};

const write_loop loops[] = {
    {"mkdir", "c=0 function _update() for i=1,40 do c+=1 mkdir('d'..c) end end", false},
    {"save", "c=0 function _update() for i=1,4 do c+=1 save('n'..c) end end", false},
    {"cstore", "c=0 function _update() c+=1 cstore(0,0,0x4300,'s'..c..'.vx') end", false},
    {"printh", "c=0 function _update() for i=1,40 do c+=1 printh(c, 'p'..c) end end", true},
    {"printh appending", "s='' for i=1,4000 do s..='x' end function _update() for i=1,40 do printh(s, 'p') end end",
     true},
    {"screenshots", "function _update() extcmd('screen', 2) end function _draw() cls(t()*7%16) end", false},
    {"GIFs", "function _update() extcmd('video', 1) end function _draw() cls(t()*7%16) circ(t()*60%128,64,9,7) end",
     false},
};

struct writer {
    const char *kind;
    const char *first;  // makes files
    const char *again;  // writes one of them again, no larger; null: none
    const char *more;   // would make another, or grow one
};

const writer writers[] = {
    {"mkdir", "mkdir('d')", nullptr, "mkdir('e')"},
    {"cstore", "poke(0x1000,1) cstore(0x1000,0x1000,16,'s.vx')", "poke(0x1000,2) cstore(0x1000,0x1000,16,'s.vx')",
     "cstore(0,0,16,'t.vx')"},
    {"save over the cart's own file", "poke(0x1000,1) save()", "poke(0x1000,2) save()", "save('m')"},
    // The first save asks whether to overwrite, the second does.
    {"save over another file, with its backup", "poke(0x1000,1) save('o') save('o')", "poke(0x1000,2) save()", "save('m')"},
    {"printh", "printh('abc', 'p', true)", "printh('xyz', 'p', true)", "printh('x', 'q')"},
    {"printh appending", "printh('abc', 'p')", nullptr, "printh('x', 'p')"},
    {"screenshots", "extcmd('screen')", nullptr, "extcmd('screen')"},
    {"GIFs", "extcmd('video')", nullptr, "extcmd('video')"},
};

// A number global of the cart's (its integer part).
int cart_global(const char *name) {
    lua_getglobal(pstate.L0_cart, name);
    int v = (int)(lua_tonumberx(pstate.L0_cart, -1, nullptr) >> 16);
    lua_pop(pstate.L0_cart, 1);
    return v;
}

// Runs frames until the cart's count f reaches n (a file access may stall
// the cart for a second) or the run ends.
void run_until(int n) {
    for (int frame = 0; frame < 40 * n && !headless_run_ended(); frame++) {
        if (cart_global("f") >= n) return;
        headless_run_frame(0);
    }
}

}  // namespace

// Each test spends the allowance; the tests after it start from a fresh one,
// as a run the user starts does.
struct cart_writes : headless_test {
    void TearDown() override {
        write_allowance_reset();
        headless_test::TearDown();
    }
    std::string desktop;  // of the last run started
    // Starts the player on a cart of the code, a file of the name in dir,
    // with its desktop there: whether it started.
    bool start_run(const test_temp_dir &dir, const char *name, const std::string &code) {
        std::string cart = dir.file(name);
        desktop = dir.file("desk/");
        test_write_file(cart, test_cart_text(code));
        headless_run_options options = {cart.c_str(), nullptr, desktop.c_str()};
        return headless_run_start(options) == 0;
    }
};

// Every writer goes through the allowance's one write: the run counts what
// its first write made to the byte; spent to the last file and byte, the
// run still writes a file again no larger (and the data reads back), and
// makes or grows nothing.
TEST_F(cart_writes, EveryWriterCountsWhatItMadeAndWritesAgainNoLarger) {
    for (const writer &w : writers) {
        SCOPED_TRACE(w.kind);
        test_temp_dir dir;
        ASSERT_TRUE(start_run(dir, "own.vx",
                              std::string("f=0 function _update() f+=1 if f==5 then ") + w.first +
                                  " end if f==50 then " + (w.again ? w.again : "") + " end if f==100 then " + w.more +
                                  " end end function _draw() cls(f%16) end"));
        char log_path[MEBO_PATH_MAX];
        std::string home = std::filesystem::path(mebo_prefix_with_appdata_path("log.txt", log_path)).parent_path();
        headless_run_frame(0);
        // The player's own folders, and a file to save over.
        for (const char *folder : {"cstore", "backup", "carts"}) std::filesystem::create_directories(home + "/" + folder);
        std::filesystem::create_directories(desktop);
        test_write_file(home + "/carts/o.vx", "x");
        auto start = entries_in({home, dir.path});
        int files = write_allowance.files;
        int64_t bytes = write_allowance.bytes;
        run_until(10);
        auto first = entries_in({home, dir.path});
        made m = grown(start, first);
        EXPECT_GT(m.files + m.bytes, 0) << "the first write wrote";
        EXPECT_EQ(write_allowance.files - files, m.files);
        EXPECT_EQ(write_allowance.bytes - bytes, m.bytes);

        write_allowance.files = WRITE_ALLOWANCE_FILES;
        write_allowance.bytes = WRITE_ALLOWANCE_BYTES;
        run_until(60);
        auto again = entries_in({home, dir.path});
        EXPECT_EQ(grown(first, again).files, 0);
        EXPECT_EQ(grown(first, again).bytes, 0);
        EXPECT_EQ(again != first, w.again != nullptr) << "written again";
        run_until(110);
        auto more = entries_in({home, dir.path});
        std::string log = test_read_file(log_path);
        headless_run_finish();
        EXPECT_EQ(grown(again, more).files, 0);
        EXPECT_EQ(grown(again, more).bytes, 0);
        EXPECT_EQ(count(log, "writes: the cart made"), 1) << log;
    }
}

// Files run out first for most loops, bytes for the appending one.
TEST_F(cart_writes, EveryKindStopsAtTheRunsAllowance) {
    for (const write_loop &l : loops) {
        SCOPED_TRACE(l.kind);
        test_temp_dir dir;
        ASSERT_TRUE(start_run(dir, "loop.vx", l.code));
        char log_path[MEBO_PATH_MAX];
        std::string home = std::filesystem::path(mebo_prefix_with_appdata_path("log.txt", log_path)).parent_path();
        headless_run_frame(0);  // the run begins, with all of its allowance
        // The player's own folders, as a run with a window has them at start.
        std::filesystem::create_directories(desktop);
        std::filesystem::create_directories(home + "/cdata");
        made before = count_made({home, desktop});
        write_allowance.files = WRITE_ALLOWANCE_FILES - ROOM_FILES;
        write_allowance.bytes = WRITE_ALLOWANCE_BYTES - ROOM_BYTES;
        int frames = 1;
        while (frames < FRAMES && !headless_run_ended()) {
            headless_run_frame(0);
            frames++;
        }
        made after = count_made({home, desktop});
        std::string log = test_read_file(log_path);
        bool stopped = headless_run_ended();
        headless_run_finish();

        int files = after.files - before.files;
        int64_t bytes = after.bytes - before.bytes;
        EXPECT_LE(files, ROOM_FILES);
        EXPECT_LE(bytes, ROOM_BYTES + after.largest) << "past the bound by one write at most";
        EXPECT_EQ(count(log, "writes: the cart made"), 1) << "refused, and said once: " << log;
        EXPECT_EQ(stopped, l.stops) << "after " << frames << " frames";
        std::printf("%-16s %d files and folders, %lld bytes\n", l.kind, files, (long long)bytes);
    }
}

// A GIF's size is known only once written: a cart's GIF takes its bytes as
// it writes them and ends, shorter but whole, where the allowance's bytes
// run out.
TEST_F(cart_writes, ACartsGifEndsWhereTheAllowanceEnds) {
    test_temp_dir dir;
    ASSERT_TRUE(start_run(dir, "noise.vx", "f=0 function _update() f+=1 if f==120 then extcmd('video', 1) end end "
                                           "function _draw() for a=0x6000,0x7ffc,4 do poke4(a,rnd(0x7fff)) end end"));
    headless_run_frame(0);
    std::filesystem::create_directories(desktop);
    write_allowance.bytes = WRITE_ALLOWANCE_BYTES - ROOM_BYTES;
    for (int frame = 1; frame < 130; frame++) headless_run_frame(0);
    headless_run_finish();
    int gifs = 0;
    for (auto &entry : std::filesystem::directory_iterator(desktop)) {
        if (entry.path().extension() != ".gif") continue;
        gifs++;
        std::string gif = test_read_file(entry.path());
        // 120 frames of noise would take about 2 MB.
        EXPECT_LE((int64_t)gif.size(), ROOM_BYTES);
        EXPECT_GT(gif.size(), 16384u) << "at least its first frame";
        EXPECT_EQ(gif.back(), ';') << "a GIF that ends whole";
    }
    EXPECT_EQ(gifs, 1);
}

// Print logs written while a GIF is being written come out of the same
// bytes: together they stay within what was left.
TEST_F(cart_writes, AGifAndPrintLogsWrittenMeanwhileStayWithinTheAllowance) {
    test_temp_dir dir;
    ASSERT_TRUE(start_run(dir, "noise.vx", "s='' for i=1,4000 do s..='x' end f=0 function _update() f+=1 "
                                           "if f==120 then extcmd('video', 1) end "
                                           "if f>=120 then for i=1,40 do printh(s, 'p'..(i%8)) end end end "
                                           "function _draw() for a=0x6000,0x7ffc,4 do poke4(a,rnd(0x7fff)) end end"));
    char log_path[MEBO_PATH_MAX];
    std::string home = std::filesystem::path(mebo_prefix_with_appdata_path("log.txt", log_path)).parent_path();
    headless_run_frame(0);
    std::filesystem::create_directories(desktop);
    made before = count_made({home, desktop});
    write_allowance.bytes = WRITE_ALLOWANCE_BYTES - ROOM_BYTES;
    for (int frame = 1; frame < 140 && !headless_run_ended(); frame++) headless_run_frame(0);
    made after = count_made({home, desktop});
    headless_run_finish();
    EXPECT_LE(after.bytes - before.bytes, ROOM_BYTES);
    int64_t gif_bytes = 0;
    for (auto &entry : std::filesystem::directory_iterator(desktop)) {
        std::string gif = test_read_file(entry.path());
        gif_bytes += (int64_t)gif.size();
        EXPECT_EQ(gif.back(), ';') << "a GIF that ends whole";
    }
    EXPECT_GT(gif_bytes, 16384) << "at least its first frame";
    EXPECT_GT(after.bytes - before.bytes - gif_bytes, 4000) << "and print logs";
}

// The real bound, on the cheapest loop: a cart making folders for ten
// seconds makes as many as the allowance has files, no more.
TEST_F(cart_writes, AMkdirLoopMakesTheAllowanceOfFolders) {
    test_temp_dir dir;
    ASSERT_TRUE(start_run(dir, "loop.vx", "c=0 function _update() for i=1,200 do c+=1 mkdir('d'..c) end end"));
    char root[MEBO_PATH_MAX];
    std::string carts = mebo_prefix_with_appdata_path("carts", root);
    made before = count_made({carts});
    for (int f = 0; f < FRAMES && !headless_run_ended(); f++) headless_run_frame(0);
    made after = count_made({carts});
    headless_run_finish();
    EXPECT_EQ(after.files - before.files, WRITE_ALLOWANCE_FILES);
}

// Cart data is one small file a cart id and takes no share of the
// allowance: a cart that spent it on folders still keeps its numbers, and
// the player's end waits until they are on the disk.
TEST_F(cart_writes, CartDataIsSavedAfterTheAllowanceIsSpent) {
    test_temp_dir dir;
    ASSERT_TRUE(start_run(dir, "keeper.vx", "for i=1,1000 do mkdir('d'..i) end cartdata('x') dset(0,12345) n=0 "
                                            "function _update() n+=1 dset(1,n) end"));
    // Kept outside the home, which the run's end removes.
    std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s/", dir.path.c_str());
    for (int f = 0; f < FRAMES && pstate.cdata_words[1] < (30 << 16); f++) headless_run_frame(0);
    EXPECT_FALSE(write_allowance_take(1, 0)) << "the folders spent it";
    int last = pstate.cdata_words[1];
    headless_run_finish();
    std::string text = test_read_file(dir.file("x.vxd.txt"));
    ASSERT_EQ(text.size(), 520u);
    EXPECT_EQ(std::stol(text.substr(0, 8), nullptr, 16), 12345 << 16);
    EXPECT_EQ(std::stol(text.substr(8, 8), nullptr, 16), last) << "the last frame's numbers";
}

// A cart that starts itself over two frames after it set its numbers, well
// within the once-a-second save, reads at each start what the last start
// set; the run's end keeps the last.
TEST_F(cart_writes, CartDataSetBeforeARestartIsKept) {
    for (const char *restart : {"run()", "extcmd('reset')"}) {
        SCOPED_TRACE(restart);
        test_temp_dir dir;
        ASSERT_TRUE(start_run(dir, "count.vx",
                              std::string("cartdata('x') v=dget(0) dset(0,v+1) f=0 "
                                          "function _update() f+=1 if f>=2 then ") +
                                  restart + " end end"));
        std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s/", dir.path.c_str());
        std::vector<int> starts;  // word 0 as each start read it, at its first update
        for (int f = 0; f < FRAMES && starts.size() < 8; f++) {
            headless_run_frame(0);
            if (cart_global("f") == 1) starts.push_back(cart_global("v"));
        }
        headless_run_finish();
        ASSERT_EQ(starts.size(), 8u);
        for (size_t i = 0; i < starts.size(); i++) EXPECT_EQ(starts[i], (int)i);
        std::string text = test_read_file(dir.file("x.vxd.txt"));
        EXPECT_EQ(std::stol(text.substr(0, 8), nullptr, 16), 8 << 16);
    }
}

// A cart that starts itself with a new id each time (a program goes on
// across its own run()) makes as many files as a program's new ids, and the
// log says once that the others are not kept.
TEST_F(cart_writes, NewCartDataIdsStopAtTheProgramsBound) {
    test_temp_dir dir;
    ASSERT_TRUE(start_run(dir, "ids.vx", "n=tonum(stat(6)) or 0 cartdata('id'..n) dset(0,n) "
                                         "function _update() if n<60 then run(tostr(n+1)) end end"));
    char log_path[MEBO_PATH_MAX];
    mebo_prefix_with_appdata_path("log.txt", log_path);
    std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s/cdata/", dir.path.c_str());
    for (int f = 0; f < FRAMES && std::strcmp(pstate.param_str, "60") != 0; f++) headless_run_frame(0);
    EXPECT_STREQ(pstate.param_str, "60");
    std::string log = test_read_file(log_path);
    headless_run_finish();
    EXPECT_EQ(count_made({dir.file("cdata")}).files, CDATA_NEW_IDS_MAX);
    EXPECT_EQ(count(log, "cartdata: more than"), 1) << log;
}

// A log line written over whose call waits for the price of its write as the
// player ends ("vemox -x" ended by a signal, vxrun out of frames): the end
// writes it. A write that fails then fails the run as it would in a frame:
// the player's status is 1 and the failure is reported. (At frame 19 the
// line is made and its price not yet paid.)
TEST_F(cart_writes, AWriteOwedAtTheEndIsMadeAndItsFailureFailsTheRun) {
    test_temp_dir dir;
    static std::vector<std::string> lines;
    lines.clear();
    console_print_hook = [](const char *text, int) { lines.push_back(text); };
    for (bool limited : {false, true}) {
        SCOPED_TRACE(limited ? "a file-size limit" : "no limit");
        ASSERT_TRUE(start_run(dir, "owed.vx", "s='x' for i=1,24 do s..=s end s=sub(s,2) "
                                              "printh(s,'log',true,true) written=1"));
        for (int f = 0; f < 19 && !headless_run_ended(); f++) headless_run_frame(0);
        EXPECT_EQ(cart_global("written"), 0);
        mebo_exit_status = 0;
        {
            std::optional<test_full_disk> full;
            if (limited) full.emplace(1 << 20);
            headless_run_finish();
        }
        const bool failed = mebo_exit_status == 1;
        mebo_exit_status = 0;
        const bool told = std::find(lines.begin(), lines.end(), "printh: log file too big to write") != lines.end();
        if (limited) {
            EXPECT_TRUE(failed);
            EXPECT_TRUE(told);
        } else {
            EXPECT_FALSE(failed) << (lines.empty() ? "" : lines.back());
            EXPECT_EQ(std::filesystem::file_size(desktop + "log.vxl"), uint64_t{16} << 20);
        }
        std::filesystem::remove(desktop + "log.vxl");
    }
    console_print_hook = nullptr;
}
