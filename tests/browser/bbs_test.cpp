// The web service client: cache names, request addresses, list pages and
// the completion steps, called directly with files put in place of what a
// download would leave.
#include <string>

#include "browser_fixture.h"
#include "cart/label.h"
#include "cart/png.h"
#include "console/button.h"
#include "console/run.h"
#include "console/run_chain.h"
#include "framework/disk.h"
#include "framework/keys0.h"

namespace {

// Downloads started here fail at once without a downloader.
int no_downloader(const char *, const char *) { return 1; }

// Each test runs with a downloader that fails at once and a fixed web host that the request
// addresses below are checked against. TearDown sets the host to another value and the downloader
// to mebo_wget, so later suites see those instead.
struct bbs_test : browser_test {
    void SetUp() override {
        browser_test::SetUp();
        // With this downloader no request leaves the process. Completion code is then driven by
        // finished() and by files written by hand.
        bbs_downloader = no_downloader;
        std::snprintf(cconfig.web_host, sizeof cconfig.web_host, "http://service.invalid");
    }
    void TearDown() override {
        std::snprintf(cconfig.web_host, sizeof cconfig.web_host, "vemox.invalid");
        browser_test::TearDown();
        bbs_downloader = mebo_wget;
    }

    // Sets up a finished download of the target, as the worker leaves it.
    void finished(const std::string &target, int kind, int state = 2) {
        // Fills in what the completion steps read. target names the file to examine, kind picks
        // cart or update-check handling, and start_ms stamps the fake clock so time-outs and
        // delays count from now. As the tests use them, state 2 is a finished download, 1 one
        // still running, 3 a failed worker and -1 a background check.
        std::snprintf(app.bbs_download.target, sizeof app.bbs_download.target, "%s", target.c_str());
        app.bbs_download.kind = kind;
        app.bbs_download.start_ms = browser_now();
        pstate.download_state = state;
    }

    void write_cart(const std::string &path, const std::string &code) {
        vemox_cart *cart = mebo_create_vemox_cart();
        std::snprintf(cart->code, CART_CODE_MAX + 1, "%s", code.c_str());
        // An ASSERT here returns only from this helper, so the calling test carries on after a
        // failed save.
        ASSERT_EQ(save_vemox_cart_png(cart, path.c_str()), 0);
        mebo_destroy_vemox_cart(cart);
    }
};

// Numeric lids go to a folder named after the lid divided by 10000 (123 in 0, 45678 in 4). Named
// lids go to bbs/carts. Replies get a temp- prefix and .nfo ending, and lids that are empty or
// hold a slash, ".." or a space get an empty name.
TEST_F(bbs_test, CacheNames) {
    struct {
        const char *lid;
        int reply;
        const char *name;
    } cases[] = {
        {"123", 0, "bbs/0/123.vx.png"},
        {"45678", 0, "bbs/4/45678.vx.png"},
        {"my_cart-2", 0, "bbs/carts/my_cart-2.vx.png"},
        {"my_cart", 1, "bbs/carts/temp-my_cart.nfo"},
        {"45678", 1, "bbs/4/temp-45678.nfo"},
        {"", 0, ""},
        {"../x", 0, ""},
        {"a/b", 1, ""},
        {"a b", 0, ""},
    };
    for (const auto &c : cases) {
        // An empty expected name marks a refused lid; the others lie below the temporary home.
        std::string expected = c.name[0] ? appdata(c.name) : "";
        EXPECT_EQ(get_bbs_cart_filename_ex(c.lid, c.reply), expected) << c.lid;
    }
    // Computing a name creates its folder, so bbs/4 exists although no file was written.
    EXPECT_TRUE(mebo_directory_exists(appdata("bbs/4").c_str()));
    // The trailing -2 version part is dropped.
    EXPECT_STREQ(strip_lid_version("my_cart-2"), "my_cart");
}

TEST_F(bbs_test, RequestAddresses) {
    EXPECT_STREQ(get_bbs_cart_url("my_cart-2"), "http://service.invalid/bbs/get_cart.php?cat=7&play_src=2&lid=my_cart-2");
    EXPECT_STREQ(get_bbs_cart_url("x"), "");
    // The filter value appears as cfil at the end of the list request.
    app.trovex_filter = 1;
    download_list("new", "cat=7&sub=2", 0);
    // The version ends with the platform letter of the build.
    EXPECT_EQ(std::string(app.bbs_download.url),
              "http://service.invalid/bbs/cpost_lister3.php?max=32&start_index=0&cat=7&sub=2&version=000201" +
                  std::string(1, (char)get_platform_char()) + "&cfil=1");
    EXPECT_EQ(std::string(app.bbs_download.target), appdata("bbs/temp_new.zel.png"));
    EXPECT_EQ(std::string(app.bbs_download.cache_copy), appdata("bbs/new.zel.png"));
    cancel_download(nullptr);
    // A later page (start 32) downloads to its own temporary name with two extra underscores and
    // keeps no cache copy, unlike the first page (start 0) above.
    download_list("new", "cat=7&sub=2", 32);
    EXPECT_EQ(std::string(app.bbs_download.target), appdata("bbs/temp_new__.zel.png"));
    EXPECT_STREQ(app.bbs_download.cache_copy, "");
    app.trovex_filter = 0;

    char escaped[64];
    // Letters and the colon pass through; the space, &, = and / become %XX, and each of the two
    // UTF-8 bytes of é gets its own escape.
    bbs_escape_query("by:some one&x=1/é", escaped, sizeof escaped);
    EXPECT_STREQ(escaped, "by:some%20one%26x%3D1%2F%C3%A9");
}

TEST_F(bbs_test, ListPages) {
    trovex_init();
    struct trovex_list &list = trovex_list[2];  // "new"
    // After trovex_init the "new" list holds only its head row.
    ASSERT_EQ(titles(list), (std::vector<std::string>{"[update]"}));
    std::vector<page_slot> full;
    for (int s = 0; s < 32; s++)
        full.push_back({std::to_string(100 + s) + " 7 3", "Game " + std::to_string(s), "Some Body!", "", ""});
    full[1].lid = "named-2";
    full[2].lid = "../escape";  // refused
    std::string page = home.file("page.png");
    write_list_page(page, full);
    ASSERT_EQ(populate_trovex_list_from_png_file(&list, page.c_str(), 0), 0);
    // One head row, 31 of the 32 slots (slot 2 is refused) and a [load more] row added after a
    // full page.
    ASSERT_EQ(list.count, 1 + 31 + 1);
    EXPECT_EQ(list.first_item, 1);
    EXPECT_STREQ(list.items[1].lid, "100");  // an empty lid row takes the number
    EXPECT_STREQ(list.items[1].mid, "7");
    // Titles are lowercased. Authors are also lowercased, and their space and '!' become
    // underscores.
    EXPECT_STREQ(list.items[1].title, "game 0");
    EXPECT_STREQ(list.items[1].author, "some_body_");
    EXPECT_EQ(list.items[1].catsub, 3);
    EXPECT_STREQ(list.items[2].lid, "named-2");
    // Slot 3 lands at item 3 because the refused slot 2 takes no row.
    EXPECT_STREQ(list.items[3].lid, "103");
    EXPECT_STREQ(list.items[32].title, "[load more]");

    // A further page drops "[load more]" first; a page with an empty slot
    // adds none.
    std::vector<page_slot> partial = {{"200 0 0", "More", "x", "", ""}};
    write_list_page(page, partial);
    // With 1 the page is appended rather than replacing the list: 33 rows, minus [load more], plus
    // one new row, gives 33.
    ASSERT_EQ(populate_trovex_list_from_png_file(&list, page.c_str(), 1), 0);
    EXPECT_EQ(list.count, 33);
    EXPECT_STREQ(list.items[32].title, "more");
    EXPECT_EQ(list.first_item, 0);

    // A first page of the wrong size leaves the head row alone.
    write_list_page(page, full, 1024, 543);
    // A 1024x543 picture is refused with 2, where 1024x544 is read. Below, a missing file gives 1
    // and a read page 0.
    EXPECT_EQ(populate_trovex_list_from_png_file(&list, page.c_str(), 0), 2);
    EXPECT_EQ(titles(list), (std::vector<std::string>{"[update]"}));

    // The favourites list is never cleared by a page: carts are added.
    struct trovex_list &favourites = trovex_list[TROVEX_LIST_FAVOURITES];
    trovex_toggle_favourite_0("keep", nullptr);
    write_list_page(page, partial);
    ASSERT_EQ(populate_trovex_list_from_png_file(&favourites, page.c_str(), 0), 0);
    // The toggled cart keeps its row with an empty title, and the page's cart follows it.
    EXPECT_EQ(titles(favourites), (std::vector<std::string>{"", "more"}));

    EXPECT_EQ(populate_trovex_list_from_png_file(&list, home.file("missing.png").c_str(), 0), 1);
}

TEST_F(bbs_test, BrowserCompletionDecodesAPageIntoItsList) {
    trovex_init();
    list_index = 2;
    download_list("new", "q", 0);  // sets the target and cache copy
    cancel_download(nullptr);
    std::string target = appdata("bbs/temp_new.zel.png");
    write_list_page(target, {{"5 6 0", "a", "b", "", ""}, {"8 9 0", "c", "d", "", ""}});
    finished(target, APP_DOWNLOAD_CART);
    // 499 ms after start_ms the page is not yet decoded. One more millisecond reaches the 500 ms
    // the list waits.
    browser_now() += 499;
    update_trovex_download();
    EXPECT_EQ(pstate.download_state, 2);  // not before half a second
    browser_now() += 1;
    update_trovex_download();
    EXPECT_EQ(pstate.download_state, 0);
    // The two slots follow the head row, the selection moves to the first of them, and the
    // download is kept as the cache copy.
    EXPECT_EQ(titles(trovex_list[2]), (std::vector<std::string>{"[update]", "a", "c"}));
    EXPECT_EQ(trovex_list[2].selected, 1);
    EXPECT_TRUE(mebo_file_exists(appdata("bbs/new.zel.png").c_str()));

    // A failed worker on the list path is reported through the message bar.
    finished(target, APP_DOWNLOAD_CART, 3);
    browser_now() += 1000;
    update_trovex_download();
    EXPECT_EQ(message(), "could not connect to bbs.");
}

TEST_F(bbs_test, TimeOutOnTheReplaceableClock) {
    cconfig.timeout = 30;
    // With timeout 30 a download still running at exactly 30000 ms stays at state 1. At 30001 ms
    // it is dropped to 0.
    finished(appdata("bbs/0/5.vx.png"), APP_DOWNLOAD_CART, 1);
    browser_now() += 30000;
    update_load_download();
    EXPECT_EQ(pstate.download_state, 1);
    browser_now() += 1;
    update_load_download();
    EXPECT_EQ(pstate.download_state, 0);
    EXPECT_EQ(last_line(), "download timed out");

    finished(appdata("bbs/0/5.vx.png"), APP_DOWNLOAD_CART, 1);
    browser_now() += 30001;
    // The list path uses the same limit but reports in the message bar.
    update_trovex_download();
    EXPECT_EQ(pstate.download_state, 0);
    EXPECT_EQ(message(), "timeout");

    // A background update check has no time-out.
    finished(appdata("bbs/0/temp-5.nfo"), APP_DOWNLOAD_UPDATE_CHECK, -1);
    browser_now() += 100000;
    update_load_download();
    // The state stays -1 even after 100000 ms.
    EXPECT_EQ(pstate.download_state, -1);
}

TEST_F(bbs_test, CompletionResults) {
    std::string cached = get_bbs_cart_filename("my_cart");
    // The cached cart's code "-- cached\nprint(1)" is 9 + 1 + 8 = 18 characters, the count each
    // loading case reports.
    write_cart(cached, "-- cached\nprint(1)");
    struct {
        const char *name;
        const char *reply;  // null: no reply file
        const char *kept;   // kept copy written before, or null
        int result;
        const char *text;
    } cases[] = {
        {"found in the cache", "lid my_cart\ntitle Big Game\ncatsub 1\n", nullptr, 5, "loaded #my_cart (18 chars)"},
        {"no such cart", "lid \ncatsub 0\n", nullptr, -1, "could not find cart"},
        {"no usable lid", "title x\ncatsub 3\n", "title y\ncatsub 3\n", -2, "could not fetch cart"},
        {"no reply, no copy", nullptr, nullptr, -3, "could not connect to bbs"},
        {"no reply, kept copy", nullptr, "lid my_cart\ntitle Kept\ncatsub 1\n", 5, "loaded #my_cart (18 chars)"},
        {"refused lid", "lid ../x\ncatsub 1\n", nullptr, -3, "could not connect to bbs"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case removes both files first, so one case's reply or kept copy cannot feed the
        // next.
        std::string target = get_bbs_cart_filename_nfo("my_cart");
        std::string kept = appdata("bbs/carts/my_cart.nfo");
        std::remove(target.c_str());
        std::remove(kept.c_str());
        if (c.reply) test_write_file(target, c.reply);
        if (c.kept) test_write_file(kept, c.kept);
        pstate.download_result = 0;
        finished(target, APP_DOWNLOAD_CART);
        update_load_download();
        EXPECT_EQ(pstate.download_result, c.result);
        EXPECT_EQ(last_line(), c.text);
        if (c.result == 5 && c.reply) {
            // A reply that loads is kept as bbs/carts/my_cart.nfo.
            EXPECT_TRUE(mebo_file_exists(kept.c_str()));
        }
    }
    // The last case that loaded used the kept copy, whose title Kept is stored lowercased.
    EXPECT_STREQ(running_item.title, "kept");

    // A cart picture arrives.
    std::string picture = get_bbs_cart_filename("12345");
    write_cart(picture, "print(2)");
    std::snprintf(app.pending_title, sizeof app.pending_title, "a title");
    finished(picture, APP_DOWNLOAD_CART);
    update_load_download();
    // A cart picture gives 6, against 5 for a reply whose cart was already cached. Its file
    // becomes the working file.
    EXPECT_EQ(pstate.download_result, 6);
    EXPECT_EQ(last_line(), "loaded #12345 (8 chars)");
    EXPECT_STREQ(wcart.working_filename, picture.c_str());

    // It does not read.
    test_write_file(picture, "not a picture");
    finished(picture, APP_DOWNLOAD_CART);
    update_load_download();
    // A file that does not read as a picture gives -11.
    EXPECT_EQ(pstate.download_result, -11);
    EXPECT_EQ(message(), "could not connect to bbs");

    // The worker failed.
    finished(picture, APP_DOWNLOAD_CART, 3);
    update_load_download();
    // A failed worker gives -3 and sets the state back to 0.
    EXPECT_EQ(pstate.download_result, -3);
    EXPECT_EQ(last_line(), "download failed");
    EXPECT_EQ(pstate.download_state, 0);
}

TEST_F(bbs_test, LoadAndAFreshStartClearTheResult) {
    pstate.download_result = -3;
    // Loading clears an old result even when the cart is missing.
    vx_load_0("no_such_cart", nullptr);
    EXPECT_EQ(pstate.download_result, 0);
    pstate.download_result = 6;
    pstate.overlay = 2;  // the browser keeps its download across a cart start
    // A fresh start keeps the result only while overlay is 2.
    reset_runtime_state();
    EXPECT_EQ(pstate.download_result, 6);
    pstate.overlay = 0;
    reset_runtime_state();
    EXPECT_EQ(pstate.download_result, 0);
}

TEST_F(bbs_test, EscapeCancelsABackgroundCheck) {
    finished(appdata("bbs/0/temp-5.nfo"), APP_DOWNLOAD_UPDATE_CHECK, -1);
    // Key 41 held down during a background check cancels it and marks the pause button blocked in
    // blocked[0].
    mebokey[41] = MEBO_KEY_DOWN;
    update_load_download();
    mebokey[41] = 0;
    EXPECT_EQ(pstate.download_state, 0);
    EXPECT_EQ(last_line(), "downloading.. cancelled");
    EXPECT_EQ(pstate.buttons.blocked[0][VEMOX_BUTTON_PAUSE], 1);
}

TEST_F(bbs_test, UpdateCheckFlagsANewerVersion) {
    std::string reply = get_bbs_cart_filename_nfo("my_cart");
    test_write_file(reply, "lid my_cart-3\n");
    pstate.running = 1;
    std::snprintf(pstate.cart_id, sizeof pstate.cart_id, "my_cart-2");
    // The reply names my_cart-3 while my_cart-2 runs with overlay 2, which sets update_available.
    pstate.overlay = 2;
    app.pause_menu.update_available = 0;
    finished(reply, APP_DOWNLOAD_UPDATE_CHECK);
    update_load_download();
    EXPECT_EQ(app.pause_menu.update_available, 1);
    // Cleared again because SetUp does not reset the pause menu of the global app.
    app.pause_menu.update_available = 0;
}

}  // namespace
