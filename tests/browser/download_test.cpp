// Downloads through the real downloader from the stand-in web service.
#include <dirent.h>

#include <string>

#include "browser_fixture.h"
#include "cart/label.h"
#include "cart/png.h"
#include "console/browser_link.h"
#include "framework/disk.h"
#include "stand_in_server.h"

namespace {

struct download_test : browser_test {
    static stand_in_server *server;

    // One server serves the whole suite. When it fails to start, server stays null and every test
    // skips in SetUp rather than failing.
    static void SetUpTestSuite() {
        server = new stand_in_server;
        if (!server->start()) {
            delete server;
            server = nullptr;
        }
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        browser_test::SetUp();
        if (!server) GTEST_SKIP() << "the stand-in server (python3) did not start";
        // Tests also skip when the shell finds no wget command.
        if (std::system("command -v wget > /dev/null 2>&1") != 0) GTEST_SKIP() << "wget is missing";
        // Requests go to the local server's address. TearDown then sets the host to another value.
        std::snprintf(cconfig.web_host, sizeof cconfig.web_host, "%s", server->address().c_str());
    }
    void TearDown() override {
        std::snprintf(cconfig.web_host, sizeof cconfig.web_host, "vemox.invalid");
        browser_test::TearDown();
    }

    // Builds a cart picture with the given code in a temporary folder and returns its bytes, ready
    // to be served or written as a cached file.
    static std::string cart_picture(const std::string &code) {
        vemox_cart *cart = mebo_create_vemox_cart();
        std::snprintf(cart->code, CART_CODE_MAX + 1, "%s", code.c_str());
        test_temp_dir dir;
        std::string path = dir.file("c.vx.png");
        save_vemox_cart_png(cart, path.c_str());
        mebo_destroy_vemox_cart(cart);
        return test_read_file(path);
    }

    bool finished() {
        // True once the worker reached 2 (finished) or 3 (failed), false if wait_until gives up
        // first.
        return wait_until([] { return pstate.download_state == 2 || pstate.download_state == 3; });
    }

    // Hidden files the downloader writes beside a target.
    static int temporary_files(const std::string &folder) {
        // Counts names beginning with ".dl"; a folder that cannot be opened counts 0.
        int n = 0;
        if (DIR *d = opendir(folder.c_str())) {
            while (dirent *e = readdir(d))
                if (!std::strncmp(e->d_name, ".dl", 3)) n++;
            closedir(d);
        }
        return n;
    }
};
stand_in_server *download_test::server = nullptr;

TEST_F(download_test, CartArrivesAndLoads) {
    test_write_file(server->file("one.png"), cart_picture("print('one')"));
    // A route line matches part of a request to a file the server sends; "hold" lines wait until
    // release is called, as later tests show.
    server->routes("lid=my_cart one.png\n");
    download_bbs_cart("my_cart");
    ASSERT_TRUE(finished());
    EXPECT_EQ(pstate.download_state, 2);
    update_load_download();
    EXPECT_EQ(pstate.download_result, 6);
    // A named lid is stored and loaded under bbs/carts, and no hidden partial file stays behind.
    EXPECT_EQ(std::string(wcart.working_filename), appdata("bbs/carts/my_cart.vx.png"));
    EXPECT_EQ(server->requests().back(), "/bbs/get_cart.php?cat=7&play_src=2&lid=my_cart");
    EXPECT_EQ(temporary_files(appdata("bbs/carts")), 0);
}

TEST_F(download_test, FailedDownloadKeepsTheCachedFile) {
    std::string cached = get_bbs_cart_filename("12345");
    std::string old_cart = cart_picture("print('old')");
    test_write_file(cached, old_cart);
    test_write_file(server->file("junk.png"), "this is no picture");
    // 12345 asks for a file the server does not have, and 23456 gets bytes that are no picture.
    // Both must fail and leave the target as it was, "none" meaning no file.
    server->routes("lid=12345 missing.png\nlid=23456 junk.png\n");
    for (const char *lid : {"12345", "23456"}) {
        SCOPED_TRACE(lid);
        std::string target = get_bbs_cart_filename(lid);
        std::string before = mebo_file_exists(target.c_str()) ? test_read_file(target) : "none";
        download_bbs_cart(lid);
        ASSERT_TRUE(finished());
        EXPECT_EQ(pstate.download_state, 3);
        update_load_download();
        EXPECT_EQ(pstate.download_result, -3);
        EXPECT_EQ(last_line(), "download failed");
        std::string after = mebo_file_exists(target.c_str()) ? test_read_file(target) : "none";
        EXPECT_EQ(after, before);
    }
    EXPECT_EQ(test_read_file(cached), old_cart);
    // bbs/1 and bbs/2 are the folders of 12345 and 23456, the lid divided by 10000.
    EXPECT_EQ(temporary_files(appdata("bbs/1")), 0);
    EXPECT_EQ(temporary_files(appdata("bbs/2")), 0);
}

TEST_F(download_test, CancelledWorkerEndingLateChangesNothing) {
    test_write_file(server->file("first.png"), cart_picture("print('first')"));
    test_write_file(server->file("second.png"), cart_picture("print('second')"));
    server->routes("lid=first first.png hold\nlid=second second.png hold\n");
    auto asked = [](const char *lid) {
        return wait_until([lid] {
            for (const std::string &r : server->requests())
                if (r.find(lid) != std::string::npos) return true;
            return false;
        });
    };
    download_bbs_cart("first");
    ASSERT_TRUE(asked("lid=first"));
    // Cancelling sets the state to 0 at once, while the first worker still waits for its reply.
    cancel_download("download cancelled");
    EXPECT_EQ(pstate.download_state, 0);
    download_bbs_cart("second");
    ASSERT_TRUE(asked("lid=second"));

    // The first reply arrives while the second download runs: its worker
    // leaves the state and the cache alone, and removes its own file.
    server->release("first.png");
    // One hidden file is left: the first worker removed its own when it ended, while the second's
    // still waits.
    ASSERT_TRUE(wait_until([&] { return temporary_files(appdata("bbs/carts")) == 1; }));
    EXPECT_EQ(pstate.download_state, 1);
    EXPECT_FALSE(mebo_file_exists(appdata("bbs/carts/first.vx.png").c_str()));

    server->release("second.png");
    ASSERT_TRUE(finished());
    EXPECT_EQ(pstate.download_state, 2);
    update_load_download();
    EXPECT_EQ(pstate.download_result, 6);
    EXPECT_EQ(std::string(wcart.working_filename), appdata("bbs/carts/second.vx.png"));
    EXPECT_EQ(temporary_files(appdata("bbs/carts")), 0);
}

// Our time-out ends the downloader too: its hidden file goes although the
// server never answers.
TEST_F(download_test, TimedOutDownloadEndsTheDownloader) {
    test_write_file(server->file("slow.png"), cart_picture("print('slow')"));
    server->routes("lid=slow slow.png hold\n");
    int saved_timeout = cconfig.timeout;
    // The limit is in seconds: 1 here against the 2000 ms step below, as 30 matched 30000 ms in
    // bbs_test.
    cconfig.timeout = 1;
    download_bbs_cart("slow");
    ASSERT_TRUE(wait_until([] {
        for (const std::string &r : server->requests())
            if (r.find("lid=slow") != std::string::npos) return true;
        return false;
    }));
    // Waits for the downloader's partial file, so the time-out finds a download in progress.
    ASSERT_TRUE(wait_until([&] { return temporary_files(appdata("bbs/carts")) == 1; }));
    browser_now() += 2000;  // the time-out has passed
    update_load_download();
    EXPECT_EQ(pstate.download_state, 0);
    // The partial file must go although the server still holds its reply.
    EXPECT_TRUE(wait_until([&] { return temporary_files(appdata("bbs/carts")) == 0; }))
        << "the downloader ran on";
    cconfig.timeout = saved_timeout;
    server->release("slow.png");
}

// Hidden partial files of downloads cut short by the end of the program go
// at the next start; other files stay.
TEST_F(download_test, PartialFilesGoAtTheNextStart) {
    // Names of the form .dl, digits and a dash count as partial files. ".dlx-" and ".dl-" without
    // digits do not, so those files stay.
    std::vector<std::string> partial = {appdata("bbs/carts/.dl3-game.vx.png"), appdata("bbs/1/.dl12-12345.vx.png"),
                                        appdata("bbs/.dl0-new.zel.png")};
    std::vector<std::string> kept = {appdata("bbs/carts/game.vx.png"), appdata("bbs/carts/.dlx-notes"),
                                     appdata("bbs/.dl-odd")};
    get_bbs_cart_filename("12345");  // makes bbs/1/
    get_bbs_cart_filename("game");   // and bbs/carts/
    for (const std::string &path : partial) test_write_file(path, "part");
    for (const std::string &path : kept) test_write_file(path, "keep");
    ASSERT_NE(browser_link.start, nullptr);
    // The start hook runs the sweep of partial files.
    browser_link.start();
    for (const std::string &path : partial) EXPECT_FALSE(mebo_file_exists(path.c_str())) << path;
    for (const std::string &path : kept) EXPECT_TRUE(mebo_file_exists(path.c_str())) << path;
}

TEST_F(download_test, ListPageRequestAndSearchEscaping) {
    trovex_init();
    list_index = TROVEX_LIST_SEARCH;
    write_list_page(server->file("page.png"), {{"77 0 1", "Found", "someone", "", ""}});
    server->routes("cpost_lister3.php page.png\n");
    struct trovex_list &search = trovex_list[TROVEX_LIST_SEARCH];
    std::snprintf(search.search_text, sizeof search.search_text, "by:some one");
    // The search text is sent escaped, the space as %20 and the colon kept, with cfil=0.
    initiate_search();
    ASSERT_TRUE(finished());
    // Moves past the 500 ms the list waits after a finished download.
    browser_now() += 500;
    update_trovex_download();
    EXPECT_EQ(titles(search), (std::vector<std::string>{"[search]", "found"}));
    EXPECT_STREQ(search.title, "by:some one");
    EXPECT_EQ(server->requests().back(),
              "/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&search=by:some%20one&max=32&version=000201" +
                  std::string(1, (char)get_platform_char()) + "&cfil=0");
}

}  // namespace
