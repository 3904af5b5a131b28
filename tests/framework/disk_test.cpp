#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <memory>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "framework/disk.h"
#include "framework/p_common.h"
#include "framework/replace_file.h"
#include "framework/sanitizers.h"
#include "framework/streamcheck.h"
#include "framework/vdisk.h"
#include "log_capture.h"
#include "support/test_support.h"

static cbuffer *buffer_with(const std::string &bytes) {
    cbuffer *b = mebo_create_buffer(0);
    mebo_fwrite(bytes.data(), 1, (int)bytes.size(), b);
    b->position = 0;
    return b;
}

static std::vector<std::string> read_lines(cfile *f, bool sensitive) {
    std::vector<std::string> lines;
    char line[256];
    while (sensitive ? mebo_fgets_sensitive(line, sizeof line, f) : mebo_fgets(line, sizeof line, f))
        lines.push_back(line);
    return lines;
}

TEST(MemoryStream, ReadsWritesAndSeekClamp) {
    cbuffer *b = buffer_with("abcdefghij");
    char out[16] = {};
    b->position = 7;
    EXPECT_EQ(mebo_fread(out, 1, 10, b), 3);
    EXPECT_STREQ(out, "hij");
    EXPECT_EQ(mebo_fread(out, 1, 10, b), 0);
    EXPECT_EQ(mebo_feof(b), 1);
    EXPECT_EQ(mebo_fgetc(b), 0);  // the end of a memory stream reads as 0

    // Seeks move only from the current position and stay inside 0..size.
    mebo_fseek(b, -100, SEEK_CUR);
    EXPECT_EQ(b->position, 0);
    mebo_fseek(b, 1000, SEEK_CUR);
    EXPECT_EQ(b->position, 10);
    mebo_fseek(b, 0, SEEK_SET);
    EXPECT_EQ(b->position, 10);
    mebo_destroy_buffer(b);
}

TEST(MemoryStream, CallersBlockIsNeverWrittenPast) {
    unsigned char block[12];
    std::memset(block, '#', sizeof block);
    cfile *f = mebo_fopen_memory(block, 8);
    EXPECT_EQ(f->capacity, 0);
    mebo_fseek(f, 4, SEEK_CUR);
    EXPECT_EQ(mebo_fwrite("abcdefghij", 1, 10, f), 4);
    EXPECT_EQ(std::string((char *)block, 12), "####abcd####");
    EXPECT_EQ(mebo_fwrite_int32(7, f), 0);
    EXPECT_EQ(f->size, 8);
    mebo_fclose(f);  // the block stays the caller's
    EXPECT_EQ(block[0], '#');
}

TEST(MemoryStream, TypedValuesAndShortReads) {
    cbuffer *b = mebo_create_buffer(0);
    mebo_fwrite_uint8(200, b);
    mebo_fwrite_int8(-3, b);
    mebo_fwrite_uint16(0xBEEF, b);
    mebo_fwrite_int16(-2, b);
    mebo_fwrite_uint32(0xDEADBEEFu, b);
    mebo_fwrite_int32(-100000, b);
    mebo_fwrite_float(1.5f, b);
    short s[3] = {1, -1, 300};
    mebo_fwrite_int16s(s, 3, b);
    mebo_fwrite_uint16(0x1234, b);  // read back below as half an int32
    EXPECT_EQ(b->size, 1 + 1 + 2 + 2 + 4 + 4 + 4 + 6 + 2);
    b->position = 0;
    EXPECT_EQ(mebo_fread_uint8(b), 200);
    EXPECT_EQ(mebo_fread_int8(b), -3);
    EXPECT_EQ(mebo_fread_uint16(b), 0xBEEF);
    EXPECT_EQ(mebo_fread_int16(b), -2);
    EXPECT_EQ(mebo_fread_uint32(b), 0xDEADBEEFu);
    EXPECT_EQ(mebo_fread_int32(b), -100000);
    EXPECT_EQ(mebo_fread_float(b), 1.5f);
    short r[3];
    mebo_fread_int16s(r, 3, b);
    EXPECT_EQ(r[2], 300);
    EXPECT_EQ(mebo_fread_int32(b), 0x1234);  // upper bytes missing: 0
    EXPECT_EQ(mebo_fread_int32(b), 0);
    EXPECT_EQ(b->position, b->size);
    mebo_destroy_buffer(b);
}

TEST(LineReader, LineEndsOnMemory) {
    struct {
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a\r\nb\rc\n", {"a", "b", "c"}},
        {"one\ntwo", {"one", "two"}},
        {"\n\n", {"", ""}},
        {"\r\r\n", {"", ""}},
        {"\xff" "after\n", {"", "after"}},
        {"x\r", {"x"}},
    };
    for (auto &c : cases) {
        cbuffer *b = buffer_with(c.bytes);
        EXPECT_EQ(read_lines(b, false), c.lines) << c.bytes;
        b->position = 0;
        EXPECT_EQ(read_lines(b, true), c.lines) << c.bytes;
        mebo_destroy_buffer(b);
    }
    // A long line comes in pieces of n - 1 characters.
    cbuffer *b = buffer_with("abcdefg\n");
    char piece[4];
    EXPECT_STREQ(mebo_fgets(piece, 4, b), "abc");
    EXPECT_STREQ(mebo_fgets(piece, 4, b), "def");
    EXPECT_STREQ(mebo_fgets(piece, 4, b), "g");
    EXPECT_EQ(mebo_fgets(piece, 4, b), nullptr);
    EXPECT_STREQ(piece, "");
    mebo_destroy_buffer(b);
    EXPECT_EQ(mebo_fgets_sensitive(piece, 4, nullptr), nullptr);
}

TEST(LineReader, DiskFiles) {
    test_temp_dir dir;
    test_write_file(dir.file("t.txt"), "a\r\nb\rc\n");
    cfile *f = mebo_fopen(dir.file("t.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The sensitive reader notices the end only after a read: one more empty line.
    EXPECT_EQ(read_lines(f, true), (std::vector<std::string>{"a", "b", "c", ""}));
    mebo_fclose(f);
    f = mebo_fopen(dir.file("t.txt").c_str(), "rb");
    char line[64];
    EXPECT_STREQ(mebo_fgets(line, sizeof line, f), "a\r\n");  // the system reader keeps the end
    mebo_fclose(f);
}

TEST(DiskStream, TypedShortReadAndLoadCopy) {
    test_temp_dir dir;
    test_write_file(dir.file("v.bin"), std::string("\x01\x02", 2));
    cfile *f = mebo_fopen(dir.file("v.bin").c_str(), "rb");
    EXPECT_EQ(mebo_fread_int32(f), 0x0201);
    EXPECT_EQ(mebo_fread_int32(f), 0);
    mebo_fclose(f);

    std::string big(70000, 'q');
    big[69999] = 'z';
    test_write_file(dir.file("big"), big);
    cbuffer *b = mebo_load_file(dir.file("big").c_str());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 70000);
    EXPECT_EQ(b->position, 70000);
    EXPECT_EQ(b->data[69999], 'z');
    mebo_destroy_buffer(b);
    EXPECT_EQ(mebo_load_file(dir.file("missing").c_str()), nullptr);
    // A bound: a file past it is refused by its size, one at it read whole.
    errno = 0;
    EXPECT_EQ(mebo_load_file(dir.file("big").c_str(), 69999), nullptr);
    EXPECT_EQ(errno, EFBIG);
    b = mebo_load_file(dir.file("big").c_str(), 70000);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->size, 70000);
    mebo_destroy_buffer(b);

    EXPECT_EQ(mebo_copy_file(dir.file("big").c_str(), dir.file("copy").c_str()), 0);
    EXPECT_EQ(test_read_file(dir.file("copy")), big);
    EXPECT_EQ(mebo_copy_file(dir.file("missing").c_str(), dir.file("c2").c_str()), 1);
    EXPECT_EQ(mebo_copy_file(dir.file("big").c_str(), dir.file("no/such/dir").c_str()), 2);
    // A destination that takes no bytes is a failure, not a success.
    if (FILE *full = std::fopen("/dev/full", "wb")) {
        std::fclose(full);
        EXPECT_EQ(mebo_copy_file(dir.file("big").c_str(), "/dev/full"), 3);
    }
}

// What the system says is left after the stream's position.
static int64_t left_on_disk(cfile *f) {
    std::fflush(f->file);
    struct stat st;
    if (fstat(fileno(f->file), &st) != 0) return -1;
    long at = std::ftell(f->file);
    return st.st_size > at ? st.st_size - at : 0;
}

// A disk stream counts its size and position itself; every kind of call
// must leave the count where the system's file is.
TEST(DiskStream, KnowsWhatIsLeftAfterEveryCall) {
    test_temp_dir dir;
    std::string path = dir.file("s.bin");
    const char bytes[] = "0123\r4567\nab\0c\r\nlast";
    test_write_file(path, std::string(bytes, sizeof bytes - 1));
    cfile *f = mebo_fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char buffer[64];
    const struct {
        const char *what;
        void (*step)(cfile *, char *);
    } reads[] = {
        {"start", [](cfile *, char *) {}},
        {"fread", [](cfile *f, char *b) { mebo_fread(b, 2, 1, f); }},
        {"typed read", [](cfile *f, char *) { mebo_fread_uint8(f); }},
        {"fgetc", [](cfile *f, char *) { mebo_fgetc(f); }},
        {"line ended by CR", [](cfile *f, char *b) { mebo_fgets_sensitive(b, 64, f); }},
        {"seek back", [](cfile *f, char *) { mebo_fseek(f, -3, 1); }},
        {"seek on", [](cfile *f, char *) { mebo_fseek(f, 2, 1); }},
        {"line with a NUL", [](cfile *f, char *b) { mebo_fgets(b, 64, f); }},
        {"partial item", [](cfile *f, char *b) { mebo_fread(b, 16, 4, f); }},
        {"read at the end", [](cfile *f, char *) { mebo_fread_int32(f); }},
    };
    for (const auto &r : reads) {
        r.step(f, buffer);
        EXPECT_EQ(mebo_stream_bytes_left(f), left_on_disk(f)) << r.what;
    }
    mebo_fclose(f);

    for (const char *mode : {"wb", "ab"}) {
        f = mebo_fopen(path.c_str(), mode);
        ASSERT_NE(f, nullptr) << mode;
        const struct {
            const char *what;
            void (*step)(cfile *);
        } writes[] = {
            {"opened", [](cfile *) {}},
            {"write", [](cfile *f) { mebo_fwrite("abcdef", 1, 6, f); }},
            {"typed write", [](cfile *f) { mebo_fwrite_int32(7, f); }},
            {"zeros", [](cfile *f) { mebo_fwrite(nullptr, 4, 3, f); }},
            {"seek back", [](cfile *f) { mebo_fseek(f, -10, 1); }},
            {"write over", [](cfile *f) { mebo_fwrite("xy", 1, 2, f); }},
        };
        for (const auto &w : writes) {
            w.step(f);
            EXPECT_EQ(mebo_stream_bytes_left(f), left_on_disk(f)) << mode << " " << w.what;
        }
        mebo_fclose(f);
    }
    EXPECT_EQ(mebo_stream_bytes_left(nullptr), -1);
}

TEST(VirtualDisk, FallbackEmptyAndKeep) {
    vdisk_clear();
    EXPECT_EQ(mebo_fopen_vdisk("x/missing.vx", "r"), nullptr);
    cfile *w = mebo_fopen_vdisk("carts/missing.vx", "w");
    ASSERT_NE(w, nullptr);
    mebo_fwrite("hello", 1, 5, w);
    mebo_fclose(w);  // stays in the table with its data
    EXPECT_EQ(vdisk_files, 1);

    cfile *r = mebo_fopen("/no/such/folder/missing.vx", "r");
    ASSERT_EQ(r, w);
    EXPECT_EQ(r->position, 0);
    EXPECT_EQ(r->size, 5);
    EXPECT_EQ(mebo_file_exists("elsewhere/missing.vx"), 1);
    EXPECT_EQ(mebo_fopen("/no/such/folder/missing.vx", "w"), nullptr);  // writes never fall back
    EXPECT_EQ(mebo_fopen_vdisk("missing.vx", "a"), nullptr);

    cfile *again = mebo_fopen_vdisk("missing.vx", "w");
    EXPECT_EQ(again, w);
    EXPECT_EQ(again->size, 0);
    EXPECT_EQ(mebo_fopen_vdisk("Missing.vx", "r"), nullptr);  // names are case-sensitive
    vdisk_clear();
}

TEST(VirtualDisk, LimitsGiveNull) {
    vdisk_clear();
    std::string name63(60, 'n');
    name63 += ".vx";
    EXPECT_NE(mebo_fopen_vdisk(name63.c_str(), "w"), nullptr);
    std::string name64 = name63;
    name64.insert(name64.begin(), 'n');
    EXPECT_EQ(mebo_fopen_vdisk(name64.c_str(), "w"), nullptr);
    EXPECT_EQ(mebo_fopen_vdisk(name64.c_str(), "r"), nullptr);
    EXPECT_EQ(mebo_fopen_vdisk("folder/", "w"), nullptr);
    for (int i = 1; i < VDISK_MAX_FILES; i++)
        ASSERT_NE(mebo_fopen_vdisk(std::string("f").append(std::to_string(i)).c_str(), "w"), nullptr);
    EXPECT_EQ(vdisk_files, VDISK_MAX_FILES);
    EXPECT_EQ(mebo_fopen_vdisk("one_more", "w"), nullptr);
    EXPECT_NE(mebo_fopen_vdisk("f7", "w"), nullptr);  // existing names still open
    vdisk_clear();
}

TEST(Paths, Split) {
    struct {
        const char *path;
        int flag;
        const char *folder, *name, *extension;
    } cases[] = {
        {"dir/a.b.c", 1, "dir/", "a", ".b.c"},
        {"dir/a.b.c", 0, "dir/", "a.b", ".c"},
        {"dir.x/file", 0, "dir.x/", "file", ""},
        {"game.vx.png", 1, "", "game", ".vx.png"},
        {".hidden", 0, "", "", ".hidden"},
        {"plain", 0, "", "plain", ""},
        {"a/b/", 0, "a/b/", "", ""},
        {"c:\\x.vx", 0, "", "c:\\x", ".vx"},
    };
    for (auto &c : cases) {
        char folder[MEBO_PATH_MAX], name[MEBO_PATH_MAX], extension[MEBO_PATH_MAX];
        mebo_split_filename_ex(c.path, folder, name, extension, c.flag);
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(extension, c.extension) << c.path;
    }
    char name[MEBO_PATH_MAX] = "old";
    std::string too_long(1024, 'a');
    mebo_split_filename(too_long.c_str(), nullptr, name, nullptr);
    EXPECT_STREQ(name, "");
}

TEST(Paths, ResolveCleanTrim) {
    test_env_var home("HOME", "/home/tester");
    struct {
        const char *path, *out;
    } cases[] = {
        {"a/./b/../c", "a/c"}, {"foo/../bar", "bar"},      {"~/x", "~/x"},
        {"/a//b", "/a/b"},     {"a\\b", "a/b"},            {"../x", "../x"},
        {"/..", "/"},          {"a/b/..", "a/"},           {"a/.", "a/"},
        // "~" is a name, not the home.
        {"a/~", "a/~"},        {"/r/~/../x", "/r/x"},
        // Leading ".." climb as far as they go; a ".." above the root stays there.
        {"../../a", "../../a"},  {"../a/../../b", "../../b"}, {"./../x", "../x"},
        {"a/../../b", "../b"},   {"..", ".."},                {"../..", "../.."},
        {"/../x", "/x"},         {"../../", "../../"},
    };
    char out[MEBO_PATH_MAX];
    for (auto &c : cases) {
        mebo_resolve_filename(c.path, out);
        EXPECT_STREQ(out, c.out) << c.path;
    }
    // An over-long path is cut to the buffer, never past it.
    std::string deep;
    for (int i = 0; i < 400; i++) deep += "abcd/";
    mebo_resolve_filename(deep.c_str(), out);
    EXPECT_EQ(std::strlen(out), (size_t)MEBO_PATH_MAX - 1);

    EXPECT_STREQ(mebo_fix_path_string("  d:\\games\\\\x  ", out), "d:/games/x/");
    EXPECT_STREQ(mebo_fix_path_string("   ", out), "");
    EXPECT_STREQ(mebo_fix_path_string("a\tb/", nullptr), "ab/");
    std::string wide(5000, 'w');
    EXPECT_EQ(std::strlen(mebo_fix_path_string(wide.c_str(), out)), (size_t)MEBO_PATH_MAX - 1);

    EXPECT_STREQ(mebo_trim(" \t hello world \n"), "hello world");
    EXPECT_STREQ(mebo_trim(""), "");
    mebo_get_filename_extension("a.b/c.png", out);
    EXPECT_STREQ(out, "png");
}

TEST(Paths, TemporaryFolderFollowsTmpdir) {
    struct {
        const char *tmpdir, *folder;
    } cases[] = {{"/scratch/t", "/scratch/t"}, {"", "/tmp"}, {nullptr, "/tmp"}};
    for (auto &c : cases) {
        test_env_var tmpdir("TMPDIR", c.tmpdir);
        EXPECT_EQ(mebo_temporary_folder(), c.folder) << (c.tmpdir ? c.tmpdir : "unset");
    }
}

TEST(Names, Int6AlphabetAndZlib) {
    EXPECT_EQ(mebo_int6_to_ascii(0), '.');
    EXPECT_EQ(mebo_int6_to_ascii(27), '0');
    EXPECT_EQ(mebo_int6_to_ascii(32), '_');
    EXPECT_EQ(mebo_int6_to_ascii(59), '5');
    EXPECT_EQ(mebo_int6_to_ascii(64), 0);
    for (int v = 1; v < 64; v++) EXPECT_EQ(mebo_ascii_to_int6(mebo_int6_to_ascii(v)), v);
    EXPECT_EQ(mebo_ascii_to_int6('!'), 0);
    EXPECT_EQ(mebo_ascii_to_int6(200), 0);

    std::string text(5000, 'a');
    unsigned char *packed = nullptr, *unpacked = nullptr;
    int packed_length = 0, unpacked_length = 0;
    ASSERT_EQ(mebo_compress((const unsigned char *)text.data(), (int)text.size(), &packed, &packed_length), 0);
    EXPECT_LT(packed_length, 200);
    ASSERT_EQ(mebo_decompress(packed, packed_length, &unpacked, &unpacked_length), 0);
    EXPECT_EQ(std::string((char *)unpacked, unpacked_length), text);
    mebo_free(packed);
    mebo_free(unpacked);
    EXPECT_NE(mebo_decompress((const unsigned char *)"junk", 4, &unpacked, &unpacked_length), 0);
    EXPECT_EQ(unpacked, nullptr);
}

// Paths judged on disk: links followed, missing parts taken as written.
TEST(Paths, ReallyInsideFollowsLinks) {
    test_temp_dir dir;
    std::string in = dir.file("in"), out = dir.file("out");
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    test_write_file(in + "/file", "x");
    test_write_file(out + "/file", "x");
    ASSERT_EQ(symlink(out.c_str(), (in + "/away").c_str()), 0);
    ASSERT_EQ(symlink((out + "/file").c_str(), (in + "/away_file").c_str()), 0);
    ASSERT_EQ(symlink((out + "/none").c_str(), (in + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink((in + "/file").c_str(), (in + "/near_file").c_str()), 0);
    ASSERT_EQ(mkfifo((in + "/pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink(in.c_str(), dir.file("in_link").c_str()), 0);
    struct {
        std::string path, folder;
        int inside, writable;
    } cases[] = {
        {in + "/file", in, 1, 1},
        {in + "/new", in, 1, 1},
        {in + "/new/deeper/file", in, 1, 1},
        {in, in, 1, 0},
        {in + "/", in + "/", 1, 0},
        {in + "/away/file", in, 0, 0},
        {in + "/away/new", in, 0, 0},
        {in + "/away_file", in, 0, 0},
        {in + "/dangling", in, 0, 0},
        {in + "/near_file", in, 1, 1},       // a link that stays inside leads where it points
        {in + "/pipe", in, 1, 0},
        {in + "/new/../../out/file", in, 0, 0},
        {in + "/../out/file", in, 0, 0},
        {dir.file("in_link/file"), in, 1, 1},  // the folder reached by a link
        {in + "/file", dir.file("in_link"), 1, 1},
        {in + "x/file", in, 0, 0},             // a sibling whose name starts like the folder
        {"", in, 0, 0},
    };
    // The same by the system's walk below the folder and by the walk by hand.
    for (bool by_hand : {false, true}) {
        mebo_walk_paths_by_hand(by_hand);
        for (const auto &c : cases) {
            EXPECT_EQ(mebo_path_really_inside(c.path.c_str(), c.folder.c_str()), c.inside)
                << c.path << " in " << c.folder << (by_hand ? " by hand" : "");
            EXPECT_EQ(mebo_path_writable_inside(c.path.c_str(), c.folder.c_str()), c.writable)
                << c.path << (by_hand ? " by hand" : "");
        }
    }
    mebo_walk_paths_by_hand(false);
}

// Opened in a folder, a path never leaves it: not by "..", nor by a link on
// its way, absolute or relative, in the folder or out; a link that stays
// inside leads where it points; a link at the end is refused where asked.
TEST(Paths, OpenedInsideTheFolderOnly) {
    test_temp_dir dir;
    std::string in = dir.file("in"), out = dir.file("out");
    ASSERT_EQ(mkdir(in.c_str(), 0755), 0);
    ASSERT_EQ(mkdir((in + "/sub").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
    test_write_file(in + "/sub/file", "in");
    test_write_file(out + "/file", "out");
    ASSERT_EQ(symlink((in + "/sub").c_str(), (in + "/near").c_str()), 0);  // absolute, inside
    ASSERT_EQ(symlink("sub/file", (in + "/near_file").c_str()), 0);       // relative, inside
    ASSERT_EQ(symlink("../out", (in + "/climb").c_str()), 0);             // relative, out
    ASSERT_EQ(symlink(out.c_str(), (in + "/away").c_str()), 0);           // absolute, out
    ASSERT_EQ(symlink("loop", (in + "/loop").c_str()), 0);
    struct {
        std::string path;
        int flags;
        const char *content;  // null: refused with the error
        int error;
    } cases[] = {
        {in + "/sub/file", O_RDONLY, "in", 0},
        {in + "/near/file", O_RDONLY, "in", 0},
        {in + "/near_file", O_RDONLY, "in", 0},
        {in + "/near_file", O_RDONLY | O_NOFOLLOW, nullptr, ELOOP},
        {in + "/sub/../sub/file", O_RDONLY, "in", 0},
        {in + "/near/../sub/file", O_RDONLY, "in", 0},
        {in + "/../out/file", O_RDONLY, nullptr, EXDEV},
        {in + "/climb/file", O_RDONLY, nullptr, EXDEV},
        {in + "/away/file", O_RDONLY, nullptr, EXDEV},
        {in + "/away/new", O_WRONLY | O_CREAT, nullptr, EXDEV},
        {in + "/loop", O_RDONLY, nullptr, ELOOP},
        {in + "/sub/file/x", O_RDONLY, nullptr, ENOTDIR},
        {in + "/missing/x", O_RDONLY, nullptr, ENOENT},
    };
    for (bool by_hand : {false, true}) {
        mebo_walk_paths_by_hand(by_hand);
        for (const auto &c : cases) {
            int fd = mebo_open_inside(c.path.c_str(), in.c_str(), c.flags, 0644);
            int error = errno;
            std::string got;
            char bytes[16];
            ssize_t n = fd >= 0 ? read(fd, bytes, sizeof bytes) : -1;
            if (n > 0) got.assign(bytes, (size_t)n);
            if (fd >= 0) close(fd);
            if (c.content) {
                EXPECT_EQ(got, c.content) << c.path << (by_hand ? " by hand" : "");
            } else {
                EXPECT_LT(fd, 0) << c.path << (by_hand ? " by hand" : "");
                EXPECT_EQ(error, c.error) << c.path << (by_hand ? " by hand" : "");
            }
        }
        EXPECT_EQ(mebo_mkdir_inside((in + "/away/made").c_str(), in.c_str()), -1);
        EXPECT_EQ(mebo_mkdir_inside((in + "/near/made").c_str(), in.c_str()), 0);
        EXPECT_EQ(rmdir((in + "/sub/made").c_str()), 0);
    }
    mebo_walk_paths_by_hand(false);
    EXPECT_FALSE(std::filesystem::exists(out + "/new"));
    EXPECT_FALSE(std::filesystem::exists(out + "/made"));
}

// The folder a cart's files must stay in, removed and made again by
// another program while it was held: a file written whole, new or old, goes
// to the folder there now.
TEST(ReplaceFile, AFolderMadeAgainIsWrittenInWhereItIsNow) {
    test_temp_dir dir;
    const std::string folder = dir.file("carts");
    auto put = [](cfile *f) { return mebo_fwrite("new", 1, 3, f) == 3; };
    for (bool existed : {false, true}) {
        SCOPED_TRACE(existed ? "a file there before" : "a new file");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        ASSERT_EQ(mebo_replace_file((folder + "/held").c_str(), put, folder.c_str()), 0);
        std::filesystem::remove_all(folder);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (existed) test_write_file(folder + "/log", "old");
        EXPECT_EQ(mebo_replace_file((folder + "/log").c_str(), put, folder.c_str(), REPLACE_SYNC_NONE), 0)
            << std::strerror(errno);
        EXPECT_EQ(test_read_file(folder + "/log"), "new");
        std::filesystem::remove_all(folder);
    }
}

// A pipe or a device read as a file would block or never end: only regular
// files open for reading; writing is unchanged.
TEST(DiskStream, OnlyRegularFilesOpenForReading) {
    test_temp_dir dir;
    std::string pipe = dir.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0644), 0);
    test_write_file(dir.file("plain"), "abc");
    for (const std::string &path : {pipe, dir.path, std::string("/dev/zero")}) {
        EXPECT_EQ(mebo_fopen(path.c_str(), "rb"), nullptr) << path;
        EXPECT_EQ(mebo_fopen(path.c_str(), "r"), nullptr) << path;
        EXPECT_EQ(mebo_load_file(path.c_str()), nullptr) << path;
        EXPECT_EQ(mebo_file_exists(path.c_str()), 0) << path;
    }
    cfile *f = mebo_fopen(dir.file("plain").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    char text[4] = {};
    EXPECT_EQ(mebo_fread(text, 1, 3, f), 3);
    EXPECT_STREQ(text, "abc");
    mebo_fclose(f);
}

// A file written whole replaces the old one only when every byte of the new
// one is on the disk: a full disk, a writer that gives up or a place that
// cannot take the new file leave the old file as it was, and nothing
// beside it; what an earlier write left beside it (a file, a link) neither
// stops the next one nor is written through.
TEST(ReplaceFile, OldFileStaysWholeUnlessTheNewOneIsWritten) {
    const std::string old_text = "old contents\n", new_text(5000, 'n');
    enum { NOTHING, LEFTOVER_FILE, LEFTOVER_LINK, FOLDER_IN_THE_WAY };
    struct {
        const char *name;
        int beside;          // what is in the temporary file's place before
        long long disk;      // bytes the disk takes (0: no limit)
        bool writer_gives_up;
        int error;           // 0: the file is replaced
    } cases[] = {
        {"a good write", NOTHING, 0, false, 0},
        {"a full disk", NOTHING, 1000, false, EFBIG},
        {"a writer that gives up", NOTHING, 0, true, EIO},
        {"a file an earlier write left", LEFTOVER_FILE, 0, false, 0},
        {"a link an earlier write left", LEFTOVER_LINK, 0, false, 0},
        {"a folder in the way", FOLDER_IN_THE_WAY, 0, false, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test_temp_dir dir;
        std::string path = dir.file("settings.txt"), beside = path + ".new", outside = dir.file("outside.txt");
        test_write_file(path, old_text);
        ASSERT_EQ(chmod(path.c_str(), 0640), 0);
        test_write_file(outside, "outside");
        if (c.beside == LEFTOVER_FILE) test_write_file(beside, "half a file");
        if (c.beside == LEFTOVER_LINK) {
            ASSERT_EQ(symlink(outside.c_str(), beside.c_str()), 0);
        }
        if (c.beside == FOLDER_IN_THE_WAY) {
            ASSERT_EQ(mkdir(beside.c_str(), 0755), 0);
        }
        int result, error;
        {
            std::unique_ptr<test_full_disk> full(c.disk ? new test_full_disk(c.disk) : nullptr);
            auto write = [&](cfile *f) {
                int half = (int)new_text.size() / 2;
                if (mebo_fwrite(new_text.data(), 1, half, f) != half) return false;
                if (c.writer_gives_up) return false;
                return mebo_fwrite(new_text.data() + half, 1, half, f) == half;
            };
            result = mebo_replace_file(path.c_str(), write);
            error = errno;
        }
        EXPECT_EQ(result, c.error ? 1 : 0);
        if (c.error) {
            EXPECT_EQ(error, c.error);
        }
        EXPECT_EQ(test_read_file(path), c.error ? old_text : new_text);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0640u) << "the old file's permissions";
        EXPECT_EQ(test_read_file(outside), "outside");
        // What holds the copy's first name is no file of the write's: it
        // stays as it was, and the copy takes another name.
        EXPECT_EQ(lstat(beside.c_str(), &st) == 0, c.beside != NOTHING) << "something left or taken beside it";
        if (c.beside == LEFTOVER_FILE) {
            EXPECT_EQ(test_read_file(beside), "half a file");
        }
        EXPECT_NE(lstat((beside + ".1").c_str(), &st), 0) << "a copy left beside it";
    }
}

// A file that was not there is made; a folder that is not there is a
// failure that names it; a pipe (or a device) is written, never replaced.
TEST(ReplaceFile, NewFilesMissingFoldersAndPipes) {
    test_temp_dir dir;
    auto write_hello = [](cfile *f) { return mebo_fwrite("hello", 1, 5, f) == 5; };
    EXPECT_EQ(mebo_replace_file(dir.file("fresh.txt").c_str(), write_hello), 0);
    EXPECT_EQ(test_read_file(dir.file("fresh.txt")), "hello");
    EXPECT_EQ(mebo_replace_file(dir.file("missing/fresh.txt").c_str(), write_hello), 1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(mebo_replace_file("", write_hello), 1);

    std::string pipe = dir.file("pipe");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    int reader = open(pipe.c_str(), O_RDONLY | O_NONBLOCK);  // so that the writer's open goes through
    ASSERT_GE(reader, 0);
    EXPECT_EQ(mebo_replace_file(pipe.c_str(), write_hello), 0);
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 5);
    EXPECT_STREQ(got, "hello");
    // Through a link too, also the system's own (standard output).
    std::string link = dir.file("to_pipe");
    ASSERT_EQ(symlink(pipe.c_str(), link.c_str()), 0);
    EXPECT_EQ(mebo_replace_file(link.c_str(), write_hello), 0);
    EXPECT_EQ(read(reader, got, sizeof got), 5);
    close(reader);
    struct stat st;
    ASSERT_EQ(lstat(pipe.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    std::string own = "/proc/self/fd/" + std::to_string(fds[1]);
    EXPECT_EQ(mebo_replace_file(own.c_str(), write_hello), 0);
    EXPECT_EQ(read(fds[0], got, sizeof got), 5);
    close(fds[0]);
    close(fds[1]);
}

// Rewriting a file keeps what the user set on it. A file marked read-only
// is refused (the marks count for the superuser too: the tests run as
// root); a file with several links, or in a folder that takes no new file,
// is written in place, its links and inode kept, and still changes nothing
// when the writer gives up or the disk is full; a link stays a link and
// the file it leads to is written, made when it is not there yet; a file
// another user owns keeps its owner; permission bits the umask would trim
// stay.
TEST(ReplaceFile, KeepsWhatTheUserSet) {
    const std::string old_text = "old\n", new_text(3000, 'n');
    enum setup {
        PLAIN, READ_ONLY, HARD_LINKED, READ_ONLY_FOLDER, LINK, DANGLING_LINK, LINK_INTO_NOWHERE, OWNED, OPEN_TO_ALL,
        OPEN_TO_GROUP
    };
    struct {
        const char *name;
        setup kind;
        bool gives_up;
        long long disk;  // bytes the disk takes (0: no limit)
        int error;       // 0: written
    } cases[] = {
        {"a plain file", PLAIN, false, 0, 0},
        {"a read-only file", READ_ONLY, false, 0, EACCES},
        {"a hard-linked file", HARD_LINKED, false, 0, 0},
        {"a hard-linked file, the writer gives up", HARD_LINKED, true, 0, EIO},
        {"a hard-linked file, a full disk", HARD_LINKED, false, 1000, EFBIG},
        {"a writable file in a read-only folder", READ_ONLY_FOLDER, false, 0, 0},
        {"a link to a file", LINK, false, 0, 0},
        {"a link to a file not there yet", DANGLING_LINK, false, 0, 0},
        {"a link into a folder not there", LINK_INTO_NOWHERE, false, 0, ENOENT},
        {"a file another user owns", OWNED, false, 0, 0},
        {"a file all may write", OPEN_TO_ALL, false, 0, 0},
        {"a file its group may write", OPEN_TO_GROUP, false, 0, 0},
    };
    mode_t umask_was = umask(022);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == OWNED && geteuid() != 0) {
            continue;  // only the superuser can make one
        }
        test_temp_dir dir;
        std::string folder = dir.file("home"), path = folder + "/settings.txt", file = path;
        std::string other = dir.file("elsewhere.txt");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (c.kind == LINK || c.kind == DANGLING_LINK) file = other;
        if (c.kind == LINK_INTO_NOWHERE) file = dir.file("nowhere/settings.txt");
        if (file != path) {
            ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);
        }
        if (c.kind != DANGLING_LINK && c.kind != LINK_INTO_NOWHERE) test_write_file(file, old_text);
        if (c.kind == READ_ONLY) {
            ASSERT_EQ(chmod(file.c_str(), 0444), 0);
        }
        if (c.kind == HARD_LINKED) {
            ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
        }
        if (c.kind == OWNED) {
            ASSERT_EQ(chown(file.c_str(), 4321, 4322), 0);
        }
        if (c.kind == OPEN_TO_ALL || c.kind == OPEN_TO_GROUP) {
            ASSERT_EQ(chmod(file.c_str(), c.kind == OPEN_TO_ALL ? 0666 : 0664), 0);
        }
        struct stat before = {}, after = {};
        bool existed = stat(file.c_str(), &before) == 0;
        if (c.kind == READ_ONLY_FOLDER) {
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        }
        int result, error;
        {
            std::unique_ptr<test_full_disk> full(c.disk ? new test_full_disk(c.disk) : nullptr);
            auto write = [&](cfile *f) {
                return !c.gives_up && mebo_fwrite(new_text.data(), 1, (int)new_text.size(), f) == (int)new_text.size();
            };
            result = mebo_replace_file(path.c_str(), write);
            error = errno;
        }
        chmod(folder.c_str(), 0755);
        EXPECT_EQ(result, c.error ? 1 : 0);
        if (c.error) {
            EXPECT_EQ(error, c.error) << std::strerror(error);
        }
        EXPECT_EQ(stat(file.c_str(), &after) == 0, existed || !c.error);
        EXPECT_EQ(test_read_file(file), c.error ? existed ? old_text : "" : new_text);
        if (existed) {
            EXPECT_EQ(after.st_mode, before.st_mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
        }
        if (c.kind == HARD_LINKED || c.kind == READ_ONLY_FOLDER) {
            EXPECT_EQ(after.st_ino, before.st_ino) << "written in place";
            EXPECT_EQ(after.st_nlink, before.st_nlink);
        }
        if (c.kind == HARD_LINKED) {
            EXPECT_EQ(test_read_file(other), test_read_file(file));
        }
        struct stat st;
        if (file != path) {
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link stays";
        }
        EXPECT_NE(lstat((file + ".new").c_str(), &st), 0) << "something left beside it";
    }
    umask(umask_was);
}

namespace {

// The files under `folder`, its subfolders too, whose names begin with
// `prefix`: the kept copies of a player with no per-user folder lie in a
// folder of its own under the temporary one.
std::vector<std::string> files_named(const std::string &folder, const std::string &prefix) {
    std::vector<std::string> found;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename().string().rfind(prefix, 0) == 0)
            found.push_back(entry.path().string());
    return found;
}

// Whether the folder holds no file, kept copies' folders aside.
bool nothing_kept(const std::string &folder) { return files_named(folder, "").empty(); }

}  // namespace

// A kill at any moment of a write whole, also in the midst of one of its
// writes, leaves the name on the old contents or the new ones whole, or,
// while the file is written in place, a whole copy of the new ones kept
// (beside it, or in the temporary folder where its folder takes no new
// file), gone once the write is done. Replaced from beside, nothing writes
// the file itself. Written in place over a long file, only the new bytes
// are written, and again in the copy.
TEST(ReplaceFile, AKillAtAnyMomentLeavesOldOrNewWhole) {
    enum way { ONE_LINK, SEVERAL_LINKS, CLOSED_FOLDER };
    const std::string long_text(9000, 'o'), short_text(1200, 'n');
    struct {
        const char *name;
        way kind;
        std::string old_text, new_text;
    } cases[] = {
        {"one link, shorter", ONE_LINK, long_text, short_text},
        {"one link, longer", ONE_LINK, short_text, long_text},
        {"several links, shorter", SEVERAL_LINKS, long_text, short_text},
        {"several links, longer", SEVERAL_LINKS, short_text, long_text},
        {"several links, as long", SEVERAL_LINKS, std::string(1200, 'o'), short_text},
        {"a closed folder, shorter", CLOSED_FOLDER, long_text, short_text},
        {"a closed folder, longer", CLOSED_FOLDER, short_text, long_text},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        test_temp_dir dir, temporary;
        test_env_var tmpdir("TMPDIR", temporary.path.c_str());
        std::string path = dir.file("kept.txt");
        test_write_file(path, c.old_text);
        if (c.kind == SEVERAL_LINKS) {
            ASSERT_EQ(link(path.c_str(), dir.file("other.txt").c_str()), 0);
        }
        int mixed = 0, kept = 0;
        // The kept copy ends with the new contents, which finishing the
        // write puts in the file.
        auto check = [&](const std::string &file, const std::string *copy) {
            bool whole = file == c.old_text || file == c.new_text;
            if (!whole && !test_copy_finishes_as(copy, c.new_text)) mixed++;
            if (copy) kept++;
        };
        static size_t written;
        written = 0;
        auto write = [&] {
            auto put = [&](cfile *f) {
                return mebo_fwrite(c.new_text.data(), 1, (int)c.new_text.size(), f) == (int)c.new_text.size();
            };
            EXPECT_EQ(mebo_replace_file(path.c_str(), put), 0);
        };
        int writes = c.kind == CLOSED_FOLDER ? test_each_state_of_write_in_place(path, write, check)
                                             : test_each_state_of_write(write, check);
        EXPECT_EQ(mixed, 0) << "states that held neither the old nor the new contents whole";
        EXPECT_EQ(writes == 0, c.kind == ONE_LINK) << "written in place";
        EXPECT_EQ(kept > 0, c.kind != ONE_LINK) << "a copy kept while written in place";
        EXPECT_EQ(test_read_file(path), c.new_text);
        struct stat st;
        EXPECT_NE(lstat((path + ".new").c_str(), &st), 0) << "a copy left beside it";
        EXPECT_TRUE(nothing_kept(temporary.path)) << "a copy left in the temporary folder";
        // Only what the write needs: the new bytes, and their copy.
        test_write_file(path, c.old_text);
        if (c.kind == CLOSED_FOLDER) {
            ASSERT_EQ(chmod(dir.path.c_str(), 0555), 0);
        }
        mebo_replace_step_hook = [](const replace_step &step) { written += step.size; };
        write();
        mebo_replace_step_hook = nullptr;
        chmod(dir.path.c_str(), 0755);
        // The copy's head names the file and gives the sizes, the span the
        // write changes and a check; the old bytes of the span follow.
        size_t old_span = std::min(c.old_text.size(), c.new_text.size());
        size_t copies = c.kind == ONE_LINK ? 0 : c.new_text.size() + old_span + 128 + path.size();
        EXPECT_GE(written, c.new_text.size() * (c.kind == ONE_LINK ? 1 : 2));
        EXPECT_LE(written, c.new_text.size() + copies);
    }
}

namespace {

// Writes new_text over path in a child process whose step hook may end it
// (a kill: status 9); else it ends as the write does (0 written, 4 failed).
// The child's wait status.
int replace_in_child(const std::string &path, const std::string &new_text, void (*hook)(const replace_step &)) {
    pid_t child = fork();
    if (child == 0) {
        mebo_replace_step_hook = hook;
        auto put = [&](cfile *f) {
            return mebo_fwrite(new_text.data(), 1, (int)new_text.size(), f) == (int)new_text.size();
        };
        _exit(mebo_replace_file(path.c_str(), put, nullptr, REPLACE_SYNC_NONE) == 0 ? 0 : 4);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child) ADD_FAILURE() << "no child to write in";
    return status;
}

}  // namespace

// The player killed at each step of a write whole, also halfway through a
// write of the file itself, with one link and with two: the next to read
// the file reads the old contents or the new ones whole, never a mix, and
// no copy is left once it has. A file beside it that only shares the name
// a copy would take is never touched.
TEST(ReplaceFile, AReaderAfterAKillAtEachStepReadsOldOrNew) {
    const std::string old_text(17152, 'o'), new_text(9000, 'n');
    for (int links : {1, 2}) {
        int steps = 0;
        for (int kill_at = 1; kill_at < 100; kill_at++) {
            SCOPED_TRACE("links " + std::to_string(links) + ", killed at step " + std::to_string(kill_at));
            test_temp_dir dir, temporary;
            test_env_var tmpdir("TMPDIR", temporary.path.c_str());
            std::string path = dir.file("k.vx");
            test_write_file(path, old_text);
            test_write_file(path + ".new", "the user's own");
            if (links == 2) {
                ASSERT_EQ(link(path.c_str(), dir.file("other.vx").c_str()), 0);
            }
            static int step, at;
            step = 0;
            at = kill_at;
            int status = replace_in_child(path, new_text, [](const replace_step &s) {
                if (++step != at) return;
                // Halfway through a write of the file itself: half its bytes land.
                int fd = s.file && std::strcmp(s.file, s.target) == 0 ? open(s.file, O_WRONLY) : -1;
                if (fd >= 0 && pwrite(fd, s.data, s.size / 2, s.offset) < 0) _exit(3);
                _exit(9);
            });
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_NE(WEXITSTATUS(status), 3);
            ASSERT_NE(WEXITSTATUS(status), 4);
            cbuffer *read = mebo_load_file(path.c_str());
            ASSERT_NE(read, nullptr);
            std::string got((const char *)read->data, (size_t)read->size);
            mebo_destroy_buffer(read);
            EXPECT_TRUE(got == old_text || got == new_text) << "read " << got.size() << " bytes, "
                                                            << std::count(got.begin(), got.end(), 'n') << " new";
            EXPECT_EQ(test_read_file(path), got);
            if (links == 2) {
                EXPECT_EQ(test_read_file(dir.file("other.vx")), got);
            }
            EXPECT_EQ(test_read_file(path + ".new"), "the user's own");
            EXPECT_TRUE(nothing_kept(temporary.path)) << "a copy left";
            if (WEXITSTATUS(status) == 0) {
                steps = kill_at;
                break;
            }
        }
        EXPECT_GT(steps, links == 1 ? 1 : 3) << "steps of the write";
    }
}

// A write in place killed in its midst leaves a kept copy, which the next
// start finishes only over a file that holds, byte for byte, what the kill
// could have left (the new bytes up to some point, the old ones after; or,
// as a crash of the system leaves it, each block old or new). Otherwise the
// file stays as it is and the copy is never deleted while the file may be
// torn: set aside where it can never be finished (it fails its own check,
// another user owns it, the file changed or is another one now), kept
// where the file may be finished later (it does not open) or the copy is
// an earlier version's, and log.txt names it at this start and the next.
TEST(ReplaceFile, AKeptCopyFinishesOnlyTheFileTheKillLeft) {
    // Alike in their first 5000 bytes: an edit there comes before the
    // first byte the write changes.
    static const std::string alike(5000, 'a'), longer = alike + std::string(12152, 'o');
    static const std::string shorter = alike + std::string(4000, 'n');
    enum change {
        NONE,
        REWRITTEN,
        EDITED,          // one byte of it, at edit_at
        APPENDED,
        MADE_ANEW,       // its names removed, a new file under its inode number holding what the kill left
        EARLIER_COPY,    // the copy as an earlier version kept it
        LAST_BLOCK_NEW,  // its last block new, as a crash may leave it
        OLD_SIZE,        // at its old size, never written, as a crash before the cut may leave it
        COPY_BYTE,       // a byte of the copy's new contents changed
        COPY_CUT,        // the copy cut short
        COPY_NOT_MINE,   // the copy owned by another user
        FOLDER_OPEN,     // the copies' folder open to every user's writes
        FOLDER_MOVED,    // the file's folder renamed for this start
    };
    enum end { FINISHED, SET_ASIDE, KEPT, DROPPED };
    struct {
        const char *name;
        bool halfway;  // killed halfway through the file's own bytes, else just before them
        change kind;
        end ends;
        const char *log;  // what log.txt says of it
        int edit_at = -1;
        std::string old_text = longer, new_text = shorter;
    } cases[] = {
        {"killed before the file's bytes", false, NONE, FINISHED, ""},
        {"killed halfway", true, NONE, FINISHED, ""},
        {"its last block new, as a crash may leave it", false, LAST_BLOCK_NEW, FINISHED, "", -1,
         std::string(12288, 'o'), std::string(12288, 'n')},
        {"at its old size, never written", false, OLD_SIZE, DROPPED, ""},
        {"rewritten by the user", false, REWRITTEN, SET_ASIDE, "the file changed since"},
        {"halfway, then rewritten by the user", true, REWRITTEN, SET_ASIDE, "the file changed since"},
        {"halfway, then a byte changed past the new ones", true, EDITED, SET_ASIDE, "the file changed since", 8990},
        {"a byte changed before the first the write changes", false, EDITED, SET_ASIDE, "the file changed since",
         100},
        {"halfway, then added to", true, APPENDED, SET_ASIDE, "the file changed since"},
        {"halfway, then a byte changed in the block where the new bytes end", true, EDITED, SET_ASIDE,
         "the file changed since", 7100},
        {"a byte changed in a file under 4 KiB whose size the write changes", false, EDITED, SET_ASIDE,
         "the file changed since", 2000, alike.substr(0, 1000) + std::string(2000, 'o'),
         alike.substr(0, 1000) + std::string(2500, 'n')},
        {"made anew under the same inode number, holding what the kill left", true, MADE_ANEW, SET_ASIDE,
         "the file is another one now"},
        {"a byte of the copy's new contents changed", false, COPY_BYTE, SET_ASIDE, "it fails its check"},
        {"the copy cut short", true, COPY_CUT, SET_ASIDE, "it fails its check"},
        {"the copy owned by another user", false, COPY_NOT_MINE, SET_ASIDE, "another user owns it"},
        {"the copies' folder open to every user", false, FOLDER_OPEN, KEPT, "is not this user's alone"},
        {"its folder renamed for this start", true, FOLDER_MOVED, KEPT, "is kept until the file can be written"},
        {"a copy an earlier version kept, which cannot tell", true, EARLIER_COPY, KEPT,
         "kept by an earlier version"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.kind == COPY_NOT_MINE && geteuid() != 0) continue;  // only the superuser gives a file away
        const std::string &old_text = c.old_text, &new_text = c.new_text;
        test_temp_dir top, temporary;
        test_env_var tmpdir("TMPDIR", temporary.path.c_str());
        std::string dir = top.file("d"), path = dir + "/x.vx", other = dir + "/y.vx";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        test_write_file(path, old_text);
        ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
        static bool halfway;
        halfway = c.halfway;
        int status = replace_in_child(path, new_text, [](const replace_step &s) {
            if (!s.file || std::strcmp(s.file, s.target) != 0) return;
            int fd = halfway ? open(s.file, O_WRONLY) : -1;
            if (fd >= 0 && pwrite(fd, s.data, s.size / 2, s.offset) < 0) _exit(3);
            _exit(9);
        });
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), 9);
        auto copies = [&] { return files_named(temporary.path, "unfinished-"); };
        ASSERT_EQ(copies().size(), 1u);
        std::string copy = copies()[0], kept = test_read_file(copy);
        std::string copy_folder = copy.substr(0, copy.rfind('/'));
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        std::string text = test_read_file(path);
        if (c.kind == REWRITTEN) test_write_file(path, "the user's own text\n");
        if (c.kind == EDITED) {
            text[(size_t)c.edit_at] = '!';
            test_write_file(path, text);
        }
        if (c.kind == APPENDED) test_write_file(path, text + "more\n");
        if (c.kind == LAST_BLOCK_NEW) test_write_file(path, text.replace(8192, 4096, new_text, 8192, 4096));
        if (c.kind == OLD_SIZE) test_write_file(path, old_text);
        if (c.kind == COPY_BYTE) {
            kept[kept.size() - 10] ^= 1;
            test_write_file(copy, kept);
        }
        if (c.kind == COPY_CUT) test_write_file(copy, kept.substr(0, kept.size() - 100));
        if (c.kind == COPY_NOT_MINE) {
            ASSERT_EQ(chown(copy.c_str(), 65534, 65534), 0);
        }
        if (c.kind == FOLDER_OPEN) {
            ASSERT_EQ(chmod(copy_folder.c_str(), 0777), 0);
        }
        if (c.kind == FOLDER_MOVED) {
            ASSERT_EQ(rename(dir.c_str(), (dir + "-moved").c_str()), 0);
        }
        if (c.kind == MADE_ANEW) {
            // Numbers are given back at once on some file systems: a new
            // file is made until one takes the old number.
            ASSERT_EQ(unlink(path.c_str()), 0);
            ASSERT_EQ(unlink(other.c_str()), 0);
            struct stat made = {};
            for (int tries = 0; tries < 100 && made.st_ino != st.st_ino; tries++) {
                if (tries) {
                    ASSERT_EQ(rename(path.c_str(), (path + std::to_string(tries)).c_str()), 0);
                }
                test_write_file(path, text);
                ASSERT_EQ(stat(path.c_str(), &made), 0);
            }
            if (made.st_ino != st.st_ino) {
                std::printf("no inode number given back here: a file made anew is not tried\n");
                continue;
            }
        }
        if (c.kind == EARLIER_COPY) {
            // Where and as an earlier version kept it: the numbers, the
            // path, the contents.
            ASSERT_EQ(unlink(copy.c_str()), 0);
            char head[160];
            std::snprintf(head, sizeof head, "vemox unfinished write\n%llx %llx %zu %zu\n",
                          (unsigned long long)st.st_dev, (unsigned long long)st.st_ino, new_text.size(), path.size());
            copy = temporary.path + copy.substr(copy.rfind('/'));
            test_write_file(copy, head + path + new_text);
        }
        std::string before = test_read_file(c.kind == FOLDER_MOVED ? dir + "-moved/x.vx" : path);
        log_capture log;
        mebo_finish_unfinished_writes();
        std::string after = test_read_file(c.kind == FOLDER_MOVED ? dir + "-moved/x.vx" : path);
        EXPECT_TRUE(after == (c.ends == FINISHED ? new_text : before))
            << after.size() << " bytes: " << after.substr(0, 20);
        if (c.kind != MADE_ANEW && c.kind != FOLDER_MOVED) {
            EXPECT_TRUE(test_read_file(other) == after) << "the other name holds another file";
        }
        EXPECT_EQ(copies().size(), c.ends == KEPT ? 1u : 0u) << "copies kept under their name";
        EXPECT_EQ(files_named(temporary.path, "set-aside-").size(), c.ends == SET_ASIDE ? 1u : 0u)
            << "copies set aside";
        if (c.log[0]) {
            EXPECT_TRUE(log.has(c.log)) << log.text();
        } else {
            EXPECT_EQ(log.text(), "");
        }
        std::string logged = log.text();
        // The next start says it again of a copy that stays.
        mebo_finish_unfinished_writes();
        EXPECT_EQ(log.text().size() > logged.size(), c.ends == KEPT || c.ends == SET_ASIDE) << log.text();
        if (c.kind == FOLDER_MOVED) {
            // Once the file is back where it was, its write is finished.
            ASSERT_EQ(rename((dir + "-moved").c_str(), dir.c_str()), 0);
            mebo_finish_unfinished_writes();
            EXPECT_EQ(test_read_file(path), new_text);
            EXPECT_EQ(test_read_file(other), new_text);
            EXPECT_TRUE(copies().empty());
        }
        if (c.kind == FOLDER_OPEN) {
            chmod(copy_folder.c_str(), 0700);
        }
    }
}

// Two players on one home: the writer of a file in place and the finisher
// of a write of it that a kill cut short exclude each other on the file. A
// finisher leaves a live writer's copy to it; a writer that comes while a
// finisher writes waits for it, so that the newer contents stay.
TEST(ReplaceFile, AWriterAndAFinisherOfOneFileWaitForEachOther) {
    const std::string old_text(20000, 'o'), killed_text(12000, 'k'), newer_text(15000, 'n');
    for (bool writer_first : {true, false}) {
        SCOPED_TRACE(writer_first ? "a finisher while a writer writes" : "a writer while a finisher writes");
        test_temp_dir dir, temporary;
        test_env_var tmpdir("TMPDIR", temporary.path.c_str());
        std::string path = dir.file("log.txt"), other = dir.file("log2.txt");
        test_write_file(path, old_text);
        ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
        auto copies = [&] { return files_named(temporary.path, "unfinished-"); };
        if (!writer_first) {
            // A write killed halfway through the file's bytes leaves a copy.
            int status = replace_in_child(path, killed_text, [](const replace_step &s) {
                if (!s.file || std::strcmp(s.file, s.target) != 0) return;
                int fd = open(s.file, O_WRONLY);
                if (fd >= 0 && pwrite(fd, s.data, s.size / 2, s.offset) < 0) _exit(3);
                _exit(9);
            });
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), 9);
            ASSERT_EQ(copies().size(), 1u);
        }
        // The other player writes the newer text when told to; as the first,
        // it stops once it is writing the file itself until told on.
        int go[2], ready[2];
        ASSERT_EQ(pipe(go), 0);
        ASSERT_EQ(pipe(ready), 0);
        static int ready_fd, go_fd;
        ready_fd = ready[1];
        go_fd = go[0];
        char byte = 0;
        pid_t writer = fork();
        if (writer == 0) {
            if (read(go[0], &byte, 1) != 1) _exit(5);
            if (writer_first) {
                mebo_replace_step_hook = [](const replace_step &s) {
                    char b = 0;
                    if (!s.file || std::strcmp(s.file, s.target) != 0 || !s.copy) return;
                    if (write(ready_fd, "r", 1) != 1 || read(go_fd, &b, 1) != 1) _exit(6);
                    mebo_replace_step_hook = nullptr;
                };
            } else {
                mebo_replace_step_hook = [](const replace_step &s) {
                    if (s.waits && write(ready_fd, "w", 1) != 1) _exit(6);
                };
            }
            auto put = [&](cfile *f) {
                return mebo_fwrite(newer_text.data(), 1, (int)newer_text.size(), f) == (int)newer_text.size();
            };
            _exit(mebo_replace_file(path.c_str(), put, nullptr, REPLACE_SYNC_NONE) == 0 ? 0 : 4);
        }
        ASSERT_GT(writer, 0);
        int status = -1;
        if (writer_first) {
            ASSERT_EQ(write(go[1], "g", 1), 1);
            ASSERT_EQ(read(ready[0], &byte, 1), 1);
            mebo_finish_unfinished_writes();
            EXPECT_EQ(copies().size(), 1u) << "the live writer's copy was taken from it";
            EXPECT_EQ(test_read_file(path).find('n'), std::string::npos) << "written under the writer";
            ASSERT_EQ(write(go[1], "g", 1), 1);
        } else {
            // Told to write as the finisher starts writing the file, the
            // writer has written, or waits on the file's lock, when the
            // finisher goes on.
            static pid_t waiting;
            static int tell, told;
            waiting = writer;
            tell = go[1];
            told = ready[0];
            mebo_replace_step_hook = [](const replace_step &s) {
                if (!s.file || std::strcmp(s.file, s.target) != 0 || tell < 0) return;
                if (write(tell, "g", 1) != 1) return;
                tell = -1;
                auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (std::chrono::steady_clock::now() < deadline) {
                    pollfd waits = {told, POLLIN, 0};
                    siginfo_t ended = {};
                    bool wrote = waitid(P_PID, (id_t)waiting, &ended, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                                 ended.si_pid == waiting;
                    if (poll(&waits, 1, 1) == 1 || wrote) return;
                }
                ADD_FAILURE() << "the writer neither wrote nor waited";
            };
            mebo_finish_unfinished_writes();
            mebo_replace_step_hook = nullptr;
        }
        ASSERT_EQ(waitpid(writer, &status, 0), writer);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(test_read_file(path) == newer_text) << "the newer text was written over";
        EXPECT_TRUE(test_read_file(other) == newer_text);
        EXPECT_TRUE(copies().empty());
        EXPECT_TRUE(files_named(temporary.path, "set-aside-").empty());
        for (int fd : {go[0], go[1], ready[0], ready[1]}) close(fd);
    }
}

// A file another program keeps locked holds its writer no longer than a
// write takes, and once a stop signal is noted only briefly: the write
// fails, the file and its other name stay as they were, and no copy is left.
TEST(ReplaceFile, AWriterGivesUpOnALockKeptPastAStopSignal) {
    const std::string old_text(5000, 'o');
    test_temp_dir dir, temporary;
    test_env_var tmpdir("TMPDIR", temporary.path.c_str());
    std::string path = dir.file("log.txt"), other = dir.file("log2.txt");
    test_write_file(path, old_text);
    ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
    int holder = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    pid_t child = fork();
    if (child == 0) {
        alarm(60);  // a writer that waits for good ends here, failing the test
        mebo_catch_stop_signals();
        raise(SIGTERM);
        auto put = [](cfile *f) { return mebo_fwrite("new", 1, 3, f) == 3; };
        int result = mebo_replace_file(path.c_str(), put, nullptr, REPLACE_SYNC_NONE);
        _exit(result == 0 ? 0 : errno == EWOULDBLOCK ? 7 : 4);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(holder);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << "status " << status;
    EXPECT_EQ(test_read_file(path), old_text);
    EXPECT_EQ(test_read_file(other), old_text);
    EXPECT_TRUE(files_named(temporary.path, "unfinished-").empty());
}

// A file rewritten again and again, a large one too, is made in the same
// block each time: once warm, a rewrite touches no fresh memory pages.
TEST(ReplaceFile, ARewriteTouchesNoNewMemoryOnceWarm) {
    test_temp_dir dir;
    std::string path = dir.file("log.txt");
    const std::string text(1 << 20, 'n');
    auto put = [&](cfile *f) { return mebo_fwrite(text.data(), 1, (int)text.size(), f) == (int)text.size(); };
    auto faults = [] {
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        return usage.ru_minflt + usage.ru_majflt;
    };
    for (int i = 0; i < 2; i++) ASSERT_EQ(mebo_replace_file(path.c_str(), put, nullptr, REPLACE_SYNC_NONE), 0);
    constexpr int REWRITES = 10;
    long before = faults();
    for (int i = 0; i < REWRITES; i++) ASSERT_EQ(mebo_replace_file(path.c_str(), put, nullptr, REPLACE_SYNC_NONE), 0);
    // A fresh block would be some 256 faults a rewrite.
#ifdef MEBO_TSAN
    constexpr int FAULTS_MOST = 24;  // the thread checker's records take some 9 a rewrite
#else
    constexpr int FAULTS_MOST = 8;
#endif
    EXPECT_LT(faults() - before, FAULTS_MOST * REWRITES);
    EXPECT_EQ(test_read_file(path), text);
}

// A file in a folder that a writer may write only inside, with a second
// name that may lie outside it, is replaced, never written through; where
// its folder takes no new file it is refused.
TEST(ReplaceFile, AFileWithSeveralNamesInAClosedFolderIsReplaced) {
    for (bool folder_open : {true, false}) {
        SCOPED_TRACE(folder_open ? "an open folder" : "a folder that takes no new file");
        test_temp_dir dir;
        std::string folder = dir.file("data"), path = folder + "/kept.txt", outside = dir.file("outside.txt");
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        test_write_file(outside, "outside");
        ASSERT_EQ(link(outside.c_str(), path.c_str()), 0);
        if (!folder_open) {
            ASSERT_EQ(chmod(folder.c_str(), 0555), 0);
        }
        auto put = [](cfile *f) { return mebo_fwrite("inside", 1, 6, f) == 6; };
        int result = mebo_replace_file(path.c_str(), put, folder.c_str(), REPLACE_SYNC_NOW, true);
        int error = errno;
        chmod(folder.c_str(), 0755);
        EXPECT_EQ(result, folder_open ? 0 : 1);
        if (!folder_open) {
            EXPECT_EQ(error, EPERM);
        }
        EXPECT_EQ(test_read_file(outside), "outside");
        EXPECT_EQ(test_read_file(path), folder_open ? "inside" : "outside");
    }
}

