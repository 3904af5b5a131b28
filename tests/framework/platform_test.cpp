/*
 * Tests the platform layer: where the data, desktop, program and current paths point, directory
 * search, a downloader and an opener found on PATH, the clipboard through files, a replaceable
 * clock, threads and audio start. The external programs are shell scripts written into a temporary
 * folder and put on PATH, so their arguments and exit codes can be checked. Tests change
 * process-wide state, such as environment variables, cconfig, mebo_clock and mebo_state.log_file,
 * and put some of it back before they end.
 */
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "framework/config.h"
#include "framework/disk.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/sdl2.h"
#include "support/test_support.h"

// True only when stat succeeds and the path is a folder; a file or a missing path gives false.
static bool is_folder(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(Folders, DataFolderChoices) {
    // Each path function builds its result in this buffer and returns it, so each result is copied
    // into a std::string before the next call.
    char out[MEBO_PATH_MAX];
    test_temp_dir dir;
    mebo_config_default();
    mebo_set_application_title("vemo-x");

    // (Without HOME the account's home is used: home_folder.test.sh runs
    // that as another user, so that this test never writes into a real home.)
    test_env_var restored_home("HOME", dir.path.c_str());
    // With HOME in the temporary folder, the data folder is a hidden folder under HOME ending in
    // the application title, and it is created on first use; the desktop is HOME/Desktop.
    EXPECT_EQ(std::string(mebo_prefix_with_appdata_path("log.txt", out)), dir.path + "/.morvanix/vemo-x/log.txt");
    EXPECT_TRUE(is_folder(dir.path + "/.morvanix/vemo-x"));
    EXPECT_EQ(std::string(mebo_prefix_with_desktop_path("a.png", out)), dir.path + "/Desktop/a.png");

    // The home option wins and is created; a slash is added when missing.
    std::string home = dir.path + "/x";
    // cconfig.home has no trailing slash, yet the result has one before the file name.
    std::strcpy(cconfig.home, home.c_str());
    EXPECT_EQ(std::string(mebo_prefix_with_appdata_path("config.txt", out)), home + "/config.txt");
    EXPECT_TRUE(is_folder(home));
    // Missing folders above it are made, as for the desktop folder.
    std::string deep = dir.path + "/y/z/home";
    std::strcpy(cconfig.home, deep.c_str());
    EXPECT_EQ(std::string(mebo_prefix_with_appdata_path("config.txt", out)), deep + "/config.txt");
    EXPECT_TRUE(is_folder(deep));
    // An empty result means that no home is missing.
    EXPECT_STREQ(mebo_missing_user_home(out), "");  // the home option is there
    std::strcpy(cconfig.home, home.c_str());
    std::strcpy(cconfig.desktop_path, (dir.path + "/desk/").c_str());
    EXPECT_EQ(std::string(mebo_prefix_with_desktop_path("b.gif", out)), dir.path + "/desk/b.gif");
    EXPECT_TRUE(is_folder(dir.path + "/desk"));

    // A HOME that is not there is named as such; one that is, is not.
    mebo_config_default();
    // Back on HOME alone, which exists, nothing is named.
    EXPECT_STREQ(mebo_missing_user_home(out), "");
    {
        // HOME names a folder that was never made.
        test_env_var missing("HOME", (dir.path + "/gone").c_str());
        EXPECT_EQ(std::string(mebo_missing_user_home(out)), dir.path + "/gone");
        EXPECT_FALSE(is_folder(dir.path + "/gone"));  // the user's home is never made
        mebo_prefix_with_appdata_path("log.txt", out);
        EXPECT_FALSE(is_folder(dir.path + "/gone"));
    }
    std::strcpy(cconfig.home, home.c_str());

    // A result too long for the buffer is an empty path, not a cut one.
    std::string long_name(MEBO_PATH_MAX, 'n');
    // A name of MEBO_PATH_MAX characters cannot fit with any prefix and the terminator.
    EXPECT_STREQ(mebo_prefix_with_appdata_path(long_name.c_str(), out), "");
    mebo_config_default();
    // A HOME of 1101 characters is already too long for the buffer on its own.
    setenv("HOME", ("/" + std::string(1100, 'h')).c_str(), 1);
    EXPECT_STREQ(mebo_prefix_with_appdata_path("config.txt", out), "");

    std::string program = mebo_prefix_with_program_path("data.pod", out);
    // The program path is absolute and ends in the file name; its folder depends on where the test
    // runs.
    EXPECT_EQ(program.substr(program.size() - 9), "/data.pod");
    EXPECT_EQ(program[0], '/');
    std::string current = mebo_prefix_with_current_path("f", out);
    EXPECT_EQ(current.substr(current.size() - 2), "/f");
}

// Collects the names in a set, so the order of finding does not matter; the loop stops at the
// first nonzero result, and the handle is closed even when nothing was found.
static std::set<std::string> found(const std::string &folder, const char *filter, int mask) {
    std::set<std::string> names;
    cfind find;
    for (int r = mebo_find_first(folder.c_str(), filter, &find, mask); r == 0; r = mebo_find_next(&find))
        names.insert(find.name);
    mebo_find_close(&find);
    return names;
}

TEST(Folders, DirectorySearch) {
    test_temp_dir dir;
    test_write_file(dir.file("game.vx"), "abc");
    test_write_file(dir.file("other.VX"), "");
    test_write_file(dir.file("notes.txt"), "");
    test_write_file(dir.file("vx"), "");
    mebo_mkdir(dir.file("sub").c_str());

    // FILES lists files and no folders.
    EXPECT_EQ(found(dir.path, "*", MEBO_FIND_FILES), (std::set<std::string>{"game.vx", "other.VX", "notes.txt", "vx"}));
    // Matching ignores case, and the pattern needs the dot, so the file named vx is left out.
    EXPECT_EQ(found(dir.path, "*.VX", MEBO_FIND_FILES), (std::set<std::string>{"game.vx", "other.VX"}));
    // FOLDERS includes the . and .. entries.
    EXPECT_EQ(found(dir.path, "*", MEBO_FIND_FOLDERS), (std::set<std::string>{".", "..", "sub"}));
    EXPECT_TRUE(found(dir.path + "/missing", "*", MEBO_FIND_FILES).empty());

    cfind find;
    ASSERT_EQ(mebo_find_first(dir.path.c_str(), "*.vx", &find, MEBO_FIND_FILES), 0);
    while (std::string(find.name) != "game.vx") ASSERT_EQ(mebo_find_next(&find), 0);
    // Stepping to game.vx reads its size: three bytes, from "abc".
    EXPECT_EQ(find.size, 3);
    mebo_find_close(&find);
    // A folder name too long for the handle finds nothing.
    EXPECT_EQ(mebo_find_first(std::string(300, 'f').c_str(), "*", &find, MEBO_FIND_FILES), 1);
    // Closed even though the search failed, as found does.
    mebo_find_close(&find);

    EXPECT_EQ(mebo_directory_exists(dir.path.c_str()), 1);
    // Only folders count; a file or a missing path gives 0.
    EXPECT_EQ(mebo_directory_exists(dir.file("game.vx").c_str()), 0);
    EXPECT_EQ(mebo_directory_exists(dir.file("nothing").c_str()), 0);
}

TEST(ExternalPrograms, EscapedAddresses) {
    char out[1024];
    mebo_create_osx_launch_html_string("http://a.b/c d?x=1&y=_-z~", out, sizeof out);
    // Space and ~ become %20 and %7e, while ?, =, &, _ and - stay.
    EXPECT_STREQ(out, "http://a.b/c%20d?x=1&y=_-z%7e");
    // Long addresses stop before the command line would pass 1020 bytes and
    // never split an escape.
    std::string spaces(2000, ' ');
    // Each space becomes three characters, so the output holds only whole escapes when its length
    // is a multiple of three.
    mebo_create_osx_launch_html_string(spaces.c_str(), out, sizeof out);
    EXPECT_LE(std::strlen(out) + std::strlen("xdg-open") + 2, 1020u);
    EXPECT_EQ(std::strlen(out) % 3, 0u);
    mebo_create_osx_launch_html_string("abcdef", out, 4);
    // The size counts the terminator: 4 bytes hold three characters.
    EXPECT_STREQ(out, "abc");
}

TEST(ExternalPrograms, DownloaderGetsItsArgumentsAndReportsFailure) {
    test_temp_dir dir;
    // A stand-in downloader on the search path: writes its arguments into the
    // output file, fails for addresses containing "fail".
    test_write_file(dir.file("wget"),
                    "#!/bin/sh\n"
                    "case \"$1\" in *fail*) exit 4;; esac\n"
                    "printf '%s|' \"$@\" > \"$4\"\n");
    // Made executable so it can be run from PATH, which then searches the temporary folder first.
    chmod(dir.file("wget").c_str(), 0755);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path + ":" + old_path).c_str(), 1);

    std::string out = dir.file("out.txt");
    int saved_timeout = cconfig.timeout;
    cconfig.timeout = 30;
    const char *url = "http://x.invalid/a b;$(touch pwned)";
    // The address holds a space, a semicolon and $( ), and must still arrive as one argument.
    EXPECT_EQ(mebo_wget(url, out.c_str()), 0);
    // The downloader's own time-out is the setting's, and its tries few.
    std::string limits = "--timeout=30|--tries=2|";
    // The order is address, -q, -O, output file, time-out, tries; the | after each argument comes
    // from the script.
    EXPECT_EQ(test_read_file(out), std::string(url) + "|-q|-O|" + out + "|" + limits);
    EXPECT_FALSE(std::ifstream("pwned").good());  // no command interpreter saw the address

    // The script exits 4 for this address, and the call gives a nonzero result.
    EXPECT_NE(mebo_wget("http://x.invalid/fail", out.c_str()), 0);
    EXPECT_EQ(mebo_wget_ex("http://x.invalid/p", out.c_str(), "body.txt"), 0);
    // mebo_wget_ex adds the post-file option as the last argument.
    EXPECT_EQ(test_read_file(out), "http://x.invalid/p|-q|-O|" + out + "|" + limits + "--post-file=body.txt|");

    setenv("PATH", dir.file("empty").c_str(), 1);  // no downloader at all
    // With PATH naming a missing folder, no downloader is found and the call fails.
    EXPECT_NE(mebo_wget("http://x.invalid/", out.c_str()), 0);
    setenv("PATH", old_path.c_str(), 1);
    cconfig.timeout = saved_timeout;
}

// A downloader that never ends is ended by mebo_stop_downloads, from
// another thread, and its call reports the failure.
TEST(ExternalPrograms, StoppedDownloaderEndsItsCall) {
    if (!test_emulator().empty()) GTEST_SKIP() << "the emulator stands between the signal and the downloader";
    test_temp_dir dir;
    test_write_file(dir.file("wget"), "#!/bin/sh\nexec sleep 600\n");
    chmod(dir.file("wget").c_str(), 0755);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    setenv("PATH", (dir.path + ":" + old_path).c_str(), 1);
    std::string out = dir.file("out.txt");
    // Written by the download thread and read by the loop, hence atomic.
    std::atomic<int> result{-100};  // not returned yet
    std::thread download([&] { result = mebo_wget("http://x.invalid/slow", out.c_str()); });
    // Stopped until its call returns: the first stops may come before the
    // downloader is listed.
    for (int i = 0; i < 6000 && result == -100; i++) {
        mebo_stop_downloads();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    download.join();
    // A stopped download must report a failure, not the value set before the call.
    EXPECT_NE(result, 0);
    EXPECT_NE(result, -100);
    setenv("PATH", old_path.c_str(), 1);
}

TEST(ExternalPrograms, OpenerIsStartedAndLogged) {
    if (!test_emulator().empty())
        GTEST_SKIP() << "under qemu-user only the started child sees that the opener is missing";
    test_temp_dir dir;
    test_write_file(dir.file("xdg-open"), "#!/bin/sh\nexit 0\n");
    chmod(dir.file("xdg-open").c_str(), 0755);
    std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    // The log goes to a file in the temporary folder so the launch lines can be compared; the old
    // file is put back afterwards.
    FILE *saved = mebo_state.log_file;
    mebo_state.log_file = std::fopen(dir.file("log.txt").c_str(), "w");
    // Indentation is reset so that each logged line starts unindented.
    mebo_debug_indentation = 0;

    // PATH holds only the temporary folder, so only the script can be found.
    setenv("PATH", dir.path.c_str(), 1);
    // The space is escaped before the opener runs, as the log shows.
    EXPECT_EQ(mebo_launch_html("http://x.invalid/a b"), 0);
    EXPECT_EQ(mebo_launch_html("/some/file.html"), 0);  // not an http address: unchanged
    setenv("PATH", dir.file("empty").c_str(), 1);
    // A missing opener gives a nonzero result, logged as 127.
    EXPECT_NE(mebo_launch_html("http://x.invalid/"), 0);
    setenv("PATH", old_path.c_str(), 1);

    std::fclose(mebo_state.log_file);
    mebo_state.log_file = saved;
    EXPECT_EQ(test_read_file(dir.file("log.txt")),
              "launch: [xdg-open http://x.invalid/a%20b] result: 0\n"
              "launch: [xdg-open /some/file.html] result: 0\n"
              "launch: [xdg-open http://x.invalid/] result: 127\n");
}

struct WithVideo : testing::Test {
    void SetUp() override {
        // The dummy video driver lets the clipboard work with no display; a failed start ends the
        // test in SetUp.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
};

TEST_F(WithVideo, ClipboardThroughFiles) {
    test_temp_dir dir;
    // Empty text counts as no clipboard text, and saving it fails with 1.
    mebo_set_clipboard_text("");
    EXPECT_EQ(mebo_has_clipboard_text(), 0);
    EXPECT_EQ(mebo_save_clipboard_to_file(dir.file("none.txt").c_str()), 1);

    std::string big(2 * 1048576, 'c');
    // This is the last byte of the first 1048576, and loading keeps exactly that many bytes and
    // drops the rest.
    big[1048575] = 'L';
    test_write_file(dir.file("big.txt"), big);
    EXPECT_EQ(mebo_load_clipboard_from_file(dir.file("big.txt").c_str()), 0);
    char *text = mebo_get_clipboard_text();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::strlen(text), 1048576u);
    EXPECT_EQ(text[1048575], 'L');
    mebo_free(text);
    EXPECT_EQ(mebo_load_clipboard_from_file(dir.file("missing.txt").c_str()), 1);

    mebo_set_clipboard_text("copied text");
    EXPECT_EQ(mebo_save_clipboard_to_file(dir.file("out.txt").c_str()), 0);
    EXPECT_EQ(test_read_file(dir.file("out.txt")), "copied text");
    // A missing folder is not made, so saving fails.
    EXPECT_EQ(mebo_save_clipboard_to_file(dir.file("no/such/out.txt").c_str()), 1);
}

static long long fixed_wall_time() { return 1700000000; }  // 2023-11-14 22:13:20 UTC

TEST(Clock, DatesComeFromTheReplaceableClock) {
    // UTC makes the local-time fields equal the fixed time.
    setenv("TZ", "UTC", 1);
    tzset();
    mebo_clock.wall_time = fixed_wall_time;
    // The first two fields hold 11 and 12 to show that mebo_get_datetime leaves them as they are.
    cdatetime dt = {11, 12, 0, 0, 0, 0, 0, 0};
    mebo_get_datetime(&dt, 0);
    EXPECT_EQ(dt.reserved0, 11);
    EXPECT_EQ(dt.reserved1, 12);
    EXPECT_EQ(dt.year, 2023);
    EXPECT_EQ(dt.month, 11);
    EXPECT_EQ(dt.day, 14);
    EXPECT_EQ(dt.hour, 22);
    EXPECT_EQ(dt.minute, 13);
    EXPECT_EQ(dt.second, 20);
    int y = 0, m = 0, d = 0;
    // The date comes back packed as year * 10000 + month * 100 + day.
    EXPECT_EQ(mebo_get_date(&y, &m, &d), 20231114);
    EXPECT_EQ(m, 11);
    char text[32];
    mebo_print_date(1700000000, text);
    EXPECT_STREQ(text, "2023-11-14 22:13:20");
    mebo_clock.wall_time = nullptr;

    // A lambda without captures converts to the plain function pointer the hook holds.
    mebo_clock.get_time = [] { return 1234; };
    EXPECT_EQ(mebo_get_time(), 1234);
    mebo_clock.get_time = nullptr;
}

// Static because the thread function takes no argument.
static SDL_sem *thread_ran;
static void signal_from_thread() { SDL_SemPost(thread_ran); }

TEST(Threads, RunsTheFunction) {
    thread_ran = SDL_CreateSemaphore(0);
    cthread *t = mebo_create_thread(signal_from_thread);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(SDL_SemWait(thread_ran), 0);  // waits for the post, not for time
    mebo_destroy_thread(t);
    mebo_destroy_thread(nullptr);
    // A null function gives no thread.
    EXPECT_EQ(mebo_create_thread(nullptr), nullptr);
    SDL_DestroySemaphore(thread_ran);
}

TEST(Audio, DeviceStartAndNestedLock) {
    test_temp_dir dir;
    // The disk driver writes samples to a file in the temporary folder instead of to a device.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", dir.file("out.raw").c_str(), 1);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);  // the driver is chosen when audio starts
    FILE *saved = mebo_state.log_file;
    mebo_state.log_file = std::fopen(dir.file("log.txt").c_str(), "w");
    mebo_debug_indentation = 0;
    mebo_config_default();

    cconfig.mix_buffer_size = 0;  // no audio at all
    // Returns 0 although nothing starts.
    EXPECT_EQ(mebo_sound_init_plat(22050, 1), 0);
    EXPECT_EQ(mebo_sound_inited, 0);

    cconfig.mix_buffer_size = 1024;
    EXPECT_EQ(mebo_sound_init_plat(22050, 1), 0);
    EXPECT_EQ(mebo_sound_inited, 1);
    EXPECT_EQ(mebo_state.audio_rate, 22050);
    EXPECT_EQ(mebo_state.audio_channels, 1);
    std::fclose(mebo_state.log_file);
    mebo_state.log_file = saved;
    std::string log = test_read_file(dir.file("log.txt"));
    // The log must begin with these lines; the driver line may come later.
    EXPECT_EQ(log.rfind("mebo_sound_init\nSDL_INIT_AUDIO ok\nSDL_OpenAudio ok\n freq:22050\n channels:1\n", 0), 0u)
        << log;
    EXPECT_NE(log.find("Current audio driver: disk\n"), std::string::npos);

    mebo_lock_audio_plat();
    // Locks nest: two locks need two unlocks before mebo_audio_is_locked drops to 0.
    mebo_lock_audio_plat();
    mebo_unlock_audio_plat();
    EXPECT_EQ(mebo_audio_is_locked, 1);  // still held: the mixer stays out
    mebo_unlock_audio_plat();
    EXPECT_EQ(mebo_audio_is_locked, 0);
    // Audio is shut and the driver set back to dummy, so later tests open no disk file.
    SDL_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mebo_sound_inited = 0;
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(Audio, DummyDriverOpensNoDevice) {
    // It would take samples on the wall clock and play none: the mixer
    // follows the console's clock instead.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    mebo_config_default();
    cconfig.mix_buffer_size = 1024;
    mebo_sound_inited = 0;
    // The start returns 0 with no device open and sound left off.
    EXPECT_EQ(mebo_sound_init_plat(22050, 1), 0);
    EXPECT_EQ(mebo_sound_inited, 0);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
