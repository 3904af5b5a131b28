// The browser's entry, buttons, typed keys, cart menu and search, driven by
// direct calls with the button and key states set by hand.
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "browser_fixture.h"
#include "cart/label.h"
#include "cart/png.h"
#include "console/button.h"
#include "console/run_chain.h"
#include "framework/keys0.h"
#include "framework/log_capture.h"
#include "framework/pod.h"
#include "shell/shell.h"

namespace {

int no_downloader(const char *, const char *) { return 1; }

// A downloader that fails only once released, so a test sees its download
// in flight.
std::atomic<bool> downloads_released;
int held_downloader(const char *, const char *) {
    for (int i = 0; i < 3000 && !downloads_released; i++) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return 1;
}

struct trovex_ui_test : browser_test {
    void SetUp() override {
        browser_test::SetUp();
        bbs_downloader = no_downloader;
        std::memset(mebokey, 0, sizeof mebokey);
    }
    void TearDown() override {
        downloads_released = true;
        std::memset(mebokey, 0, sizeof mebokey);
        browser_test::TearDown();
        bbs_downloader = mebo_wget;
    }

    // One update with player 0's buttons newly pressed.
    void press(std::initializer_list<int> buttons) {
        for (int b = 0; b < VEMOX_BUTTONS; b++) {
            pstate.buttons.held[0][b] = 0;
            pstate.buttons.previous[0][b] = 0;
        }
        for (int b : buttons) pstate.buttons.held[0][b] = 1;
        trovex_controls();
        for (int b : buttons) pstate.buttons.held[0][b] = 0;
    }

    // game.vx.png saved in the root, chosen from the local list with O.
    void choose_local_cart() {
        vemox_cart *cart = mebo_create_vemox_cart();
        std::strcpy(cart->code, "print(1)");
        ASSERT_EQ(save_vemox_cart_png(cart, (root + "game.vx.png").c_str()), 0);
        mebo_destroy_vemox_cart(cart);
        trovex_init();
        list_index = TROVEX_LIST_LOCAL;
        trovex_enter();
        pstate.overlay = 2;
        press({VEMOX_BUTTON_O});
    }

    trovex_item *add_cart(struct trovex_list &list, const char *title, const char *lid, const char *author) {
        trovex_item *item = add_trovex_item(&list, 0);
        item->type = TROVEX_CART;
        copy_field(item->title, title, sizeof item->title);
        copy_field(item->lid, lid, sizeof item->lid);
        copy_field(item->author, author, sizeof item->author);
        return item;
    }

    std::vector<std::string> menu_labels() const {
        std::vector<std::string> out;
        for (int i = 0; i < cart_menu_items; i++) out.push_back(cart_menu_item[i].label);
        return out;
    }

    std::vector<std::string> console_lines() const {
        std::vector<std::string> out;
        for (const browser_line &line : browser_lines()) out.push_back(line.text);
        return out;
    }

    static std::string page_rows(const cbitmap *page, int y0, int y1) {
        std::string out;
        for (int y = y0; y < y1; y++) out.append((const char *)page->rows[y], (size_t)page->width);
        return out;
    }

    std::string search_after(const char *start, int cursor, int step) {
        struct trovex_list &list = trovex_list[list_index];
        copy_field(list.search_text, start, sizeof list.search_text);
        list.search_cursor = cursor;
        spin_letter_wheel(step);
        return list.search_text;
    }
};

TEST_F(trovex_ui_test, CartMenus) {
    trovex_init();
    list_index = 2;
    add_cart(trovex_list[2], "web", "42", "someone");
    add_cart(trovex_list[2], "local", "", "");
    trovex_list[2].selected = 1;  // below the head row
    generate_cart_menu(CART_MENU_MAIN);
    EXPECT_EQ(menu_labels(), (std::vector<std::string>{"run cart", "options", "favourite", "carts by @someone",
                                                       "similar carts", "search bbs thread", "open thread in browser",
                                                       "[back]"}));
    trovex_list[2].selected = 2;
    generate_cart_menu(CART_MENU_MAIN);
    EXPECT_EQ(menu_labels(), (std::vector<std::string>{"run cart", "options", "favourite", "[back]"}));

    list_index = TROVEX_LIST_FAVOURITES;
    add_cart(trovex_list[1], "fav", "", "");
    generate_cart_menu(CART_MENU_MAIN);
    EXPECT_EQ(menu_labels()[2], "remove from favourites");
}

TEST_F(trovex_ui_test, CartsByAuthorSearchesList7) {
    trovex_init();
    list_index = 2;
    add_cart(trovex_list[2], "web", "42-3", "someone");
    trovex_list[2].selected = 1;  // below the head row
    press({VEMOX_BUTTON_PAUSE});
    ASSERT_EQ(cart_menu, CART_MENU_MAIN);
    for (int i = 0; i < 3; i++) press({VEMOX_BUTTON_DOWN});
    ASSERT_STREQ(cart_menu_item[cart_menu_index].label, "carts by @someone");
    press({VEMOX_BUTTON_X});
    EXPECT_EQ(list_index, TROVEX_LIST_SEARCH);
    EXPECT_EQ(cart_menu, CART_MENU_NONE);
    struct trovex_list &search = trovex_list[TROVEX_LIST_SEARCH];
    EXPECT_STREQ(search.search_text, "by:someone");
    EXPECT_STREQ(search.title, "by:someone");
    EXPECT_STREQ(search.query, "cat=7&search=by:someone&max=32");
    EXPECT_EQ(std::string(app.bbs_download.target), appdata("bbs/temp_search.zel.png"));

    cancel_download(nullptr);
    list_index = 2;
    generate_cart_menu(CART_MENU_MAIN);
    process_cart_menu_action(20);
    EXPECT_STREQ(search.query, "cat=7&search=similar:42&max=32");
}

TEST_F(trovex_ui_test, MenuHighlightLeavingTheItemsGoesBack) {
    trovex_init();
    list_index = 2;
    add_cart(trovex_list[2], "web", "42", "someone");
    trovex_list[2].selected = 1;
    generate_cart_menu(CART_MENU_OPTIONS);
    press({VEMOX_BUTTON_UP});
    EXPECT_EQ(cart_menu, CART_MENU_MAIN);
    EXPECT_EQ(cart_menu_index, 0);
    for (int i = 0; i < cart_menu_items - 1; i++) press({VEMOX_BUTTON_DOWN});
    EXPECT_EQ(cart_menu, CART_MENU_MAIN);
    press({VEMOX_BUTTON_DOWN});
    EXPECT_EQ(cart_menu, CART_MENU_NONE);
}

TEST_F(trovex_ui_test, LetterWheelAndCursor) {
    struct {
        const char *start;
        int cursor, step;
        const char *result;
    } cases[] = {
        {"", 0, -1, "a"},   {"", 0, 1, "9"},    {"9", 0, -1, " "},  {" ", 0, 1, "9"},
        {"z", 0, -1, "0"},  {"ab", 2, -1, "aba"}, {"a", 0, 1, " "},
    };
    for (const auto &c : cases) EXPECT_EQ(search_after(c.start, c.cursor, c.step), c.result) << c.start << c.step;

    struct trovex_list &list = trovex_list[list_index];
    list.search_text[0] = 0;
    list.search_cursor = 0;
    for (int i = 0; i < 30; i++) move_search_cursor(1);
    EXPECT_EQ(std::strlen(list.search_text), 21u);  // the wheel builds at most 21 characters
    EXPECT_EQ(list.search_cursor, 21);
    move_search_cursor(-30);
    EXPECT_EQ(list.search_cursor, 0);
}

TEST_F(trovex_ui_test, TypedSearch) {
    trovex_init();
    list_index = TROVEX_LIST_SEARCH;
    trovex_list[list_index].selected = 0;  // the "[search]" row
    action_current_trovex_item();
    struct trovex_list &list = trovex_list[list_index];
    ASSERT_EQ(list.entry_state, 1);
    trovex_keypress(8);  // backspace at cursor 0: nothing
    for (const char *p = "abcdefghijklmnopqrstuvw"; *p; p++) trovex_keypress(*p);
    EXPECT_EQ(list.entry_state, 2);
    EXPECT_STREQ(list.search_text, "abcdefghijklmnopqrstuv");  // the 23rd is ignored
    trovex_keypress(8);
    trovex_keypress(8);
    EXPECT_STREQ(list.search_text, "abcdefghijklmnopqrst");
    trovex_keypress(' ');
    trovex_keypress('&');
    trovex_keypress(13);
    EXPECT_EQ(list.entry_state, 0);
    EXPECT_STREQ(list.title, "abcdefghijklmnopqrst &");
    EXPECT_STREQ(list.query, "cat=7&search=abcdefghijklmnopqrst%20%26&max=32");

    cancel_download(nullptr);
    action_current_trovex_item();
    trovex_keypress('x');
    trovex_keypress(27);
    EXPECT_EQ(list.entry_state, 0);
    EXPECT_EQ(pstate.download_state, 0);
}

TEST_F(trovex_ui_test, FoldersStayInsideTheRoot) {
    mebo_mkdir((root + "sub").c_str());
    mebo_mkdir((root + "sub/deeper").c_str());
    test_write_file(root + "sub/deeper/x.vx", "");
    trovex_init();
    list_index = TROVEX_LIST_LOCAL;
    std::strcpy(pstate.current_path, "sub/deeper/");
    trovex_enter();
    struct trovex_list &local = trovex_list[TROVEX_LIST_LOCAL];
    EXPECT_EQ(titles(local), (std::vector<std::string>{"..", "x"}));
    local.selected = 0;
    action_current_trovex_item();
    EXPECT_STREQ(pstate.current_path, "sub/");
    EXPECT_EQ(titles(local), (std::vector<std::string>{"..", "deeper"}));
    EXPECT_EQ(local.selected, 0);
    action_current_trovex_item();
    EXPECT_STREQ(pstate.current_path, "");
    EXPECT_EQ(titles(local), (std::vector<std::string>{"sub"}));
}

TEST_F(trovex_ui_test, LocalCartsLoadOnlyFromInsideTheRoot) {
    vemox_cart *cart = mebo_create_vemox_cart();
    std::strcpy(cart->code, "print(1)");
    mebo_mkdir(home.file("root2").c_str());
    ASSERT_EQ(save_vemox_cart_png(cart, home.file("root2/game.vx.png").c_str()), 0);
    ASSERT_EQ(save_vemox_cart_png(cart, (root + "game.vx.png").c_str()), 0);
    mebo_destroy_vemox_cart(cart);
    test_write_file(appdata("favourites.txt"), "| | |0 |a |../root2/game.vx.png |out\n| | |0 |a |game.vx.png |in\n");
    trovex_init();
    struct trovex_list &favourites = trovex_list[TROVEX_LIST_FAVOURITES];
    favourites.selected = 0;
    action_current_trovex_item();
    EXPECT_EQ(console_lines(), (std::vector<std::string>{"could not load out", "not inside the root folder"}));
    EXPECT_STREQ(wcart.working_filename, "");
    favourites.selected = 1;
    action_current_trovex_item();
    EXPECT_EQ(std::string(wcart.working_filename), root + "game.vx.png");
}

TEST_F(trovex_ui_test, CachedWebCartRunsAndChecksForAnUpdate) {
    vemox_cart *cart = mebo_create_vemox_cart();
    std::strcpy(cart->code, "print(1)");
    ASSERT_EQ(save_vemox_cart_png(cart, get_bbs_cart_filename("my_cart-2")), 0);
    mebo_destroy_vemox_cart(cart);
    std::snprintf(cconfig.web_host, sizeof cconfig.web_host, "http://service.invalid");
    app.check_for_cart_updates = 1;
    downloads_released = false;
    bbs_downloader = held_downloader;
    trovex_init();
    add_cart(trovex_list[2], "web", "my_cart-2", "someone");
    list_index = 2;
    trovex_list[2].selected = 1;
    pstate.overlay = 2;
    action_current_trovex_item();
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
    EXPECT_EQ(std::string(wcart.working_filename), appdata("bbs/carts/my_cart-2.vx.png"));
    EXPECT_STREQ(running_item.lid, "my_cart-2");
    EXPECT_EQ(pstate.download_state, -1);  // in the background
    EXPECT_EQ(std::string(app.bbs_download.url), "http://service.invalid/bbs/cpost_lister3.php?nfo=1&version=000201" +
                                                     std::string(1, (char)get_platform_char()) + "&lid=my_cart");
    EXPECT_EQ(std::string(app.bbs_download.target), appdata("bbs/carts/temp-my_cart.nfo"));
    std::snprintf(cconfig.web_host, sizeof cconfig.web_host, "vemox.invalid");
}

TEST_F(trovex_ui_test, PagingKeys) {
    trovex_init();
    list_index = 2;
    struct trovex_list &list = trovex_list[2];
    add_cart(list, "a", "11", "x");
    add_cart(list, "b", "12", "x");  // with the head row: 3 entries
    mebokey[78] = MEBO_KEY_DOWN;     // Page Down held while a key is typed
    trovex_keypress('a');
    EXPECT_EQ(list.selected, 2);
    mebokey[78] = 0;
    list_index = 4;
    mebokey[77] = MEBO_KEY_DOWN;  // End
    clear_trovex_list(&trovex_list[4]);
    trovex_keypress('a');
    EXPECT_EQ(trovex_list[4].selected, 0);
}

TEST_F(trovex_ui_test, KioskKeepsTheFavouritesList) {
    app.kiosk = app.kiosk_browser = 1;
    test_write_file(appdata("favourites.txt"), "| | |0 |a |a.vx |a\n| | |0 |a |b.vx |b\n");
    trovex_init();
    EXPECT_EQ(trovex_list[3].icon, TROVEX_ICON_HEAD_ROW);
    list_index = 3;
    press({VEMOX_BUTTON_RIGHT});
    EXPECT_EQ(list_index, TROVEX_LIST_FAVOURITES);
    press({VEMOX_BUTTON_LEFT});
    press({VEMOX_BUTTON_DOWN});
    EXPECT_EQ(list_index, TROVEX_LIST_FAVOURITES);
    EXPECT_EQ(trovex_list[1].selected, 1);
    press({VEMOX_BUTTON_PAUSE});  // chooses, never opens the cart menu
    EXPECT_EQ(cart_menu, CART_MENU_NONE);
    EXPECT_EQ(console_lines(), (std::vector<std::string>{"could not load b", "could not open file"}));
    press({VEMOX_BUTTON_X});
    EXPECT_EQ(trovex_console_shown, 0);

    trovex_keypress(27);
    EXPECT_EQ(trovex_exit_menu, 1);
    press({VEMOX_BUTTON_UP});
    EXPECT_EQ(trovex_exit_menu_item, 2);
    press({VEMOX_BUTTON_O});
    EXPECT_EQ(trovex_exit_menu, 0);
    app.kiosk = app.kiosk_browser = 0;
}

TEST_F(trovex_ui_test, ChosenCartRunsAndTheBrowserReturns) {
    ASSERT_NO_FATAL_FAILURE(choose_local_cart());
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
    // The shell runs it; while it runs the browser leaves the buttons alone.
    pstate.request = VEMOX_REQUEST_NONE;
    pstate.mode = VEMOX_MODE_RUNNING;
    trovex_update();
    pstate.mode = VEMOX_MODE_PROMPT;
    pstate.buttons.held[0][VEMOX_BUTTON_O] = 1;  // still held as the cart stops
    trovex_update();
    EXPECT_EQ(pstate.buttons.blocked[0][VEMOX_BUTTON_O], 1);
    EXPECT_EQ(pstate.overlay, 2);
    EXPECT_EQ(titles(trovex_list[TROVEX_LIST_LOCAL]), (std::vector<std::string>{"game"}));
    EXPECT_EQ(message(), "");
    EXPECT_EQ(trovex_console_shown, 0);
}

// A cart that stops with an error leaves the console's report of it, as the
// player's stopped screen shows it, until a button is pressed: also through
// a draw that comes before the browser's next update.
TEST_F(trovex_ui_test, ACartStoppedByAnErrorShowsItsReport) {
    ASSERT_NO_FATAL_FAILURE(choose_local_cart());
    ASSERT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
    pstate.request = VEMOX_REQUEST_NONE;
    pstate.mode = VEMOX_MODE_RUNNING;
    trovex_update();
    // The cart's last picture with the report over it: a stand-in.
    cbitmap *page = pstate.display_pages[0];
    for (int y = 0; y < 128; y++) std::memset(page->rows[y], y % 15 + 1, 128);
    pstate.stopped_by_error = 1;
    pstate.mode = VEMOX_MODE_PROMPT;
    std::string report = page_rows(page, 0, 120);

    trovex_draw();
    trovex_update();
    trovex_draw();
    EXPECT_TRUE(page_rows(page, 0, 120) == report) << "the report was drawn over";
    EXPECT_EQ(trovex_console_shown, 1);
    press({VEMOX_BUTTON_X});
    EXPECT_EQ(trovex_console_shown, 0);
    trovex_draw();
    EXPECT_EQ(page->rows[0][64], 1);  // the list's title bar
}

// A chosen cart starts on a clear screen, with the text cursor at its top:
// the report of an error it stops with before it draws (a syntax error) is
// not written over the list and the info panel.
TEST_F(trovex_ui_test, AChosenCartStartsOnAClearScreen) {
    cbitmap *page = pstate.display_pages[0];
    trovex_init();
    list_index = TROVEX_LIST_LOCAL;
    trovex_draw();
    ASSERT_EQ(page->rows[0][64], 1);  // the list's title bar
    pstate.draw_state.cursor_y = 90;
    ASSERT_NO_FATAL_FAILURE(choose_local_cart());
    ASSERT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
    EXPECT_EQ(page_rows(page, 0, 128), std::string(128 * 128, '\0'));
    EXPECT_EQ(pstate.draw_state.cursor_x, 0);
    EXPECT_EQ(pstate.draw_state.cursor_y, 0);
    pstate.request = VEMOX_REQUEST_NONE;  // the cart stops: the browser is back
    trovex_update();
}

// A favourite that does not load shows its name and why, as a load at the
// prompt would, until a button is pressed; standard error and the log name
// its file and say why.
TEST_F(trovex_ui_test, AFavouriteThatDoesNotLoadSaysWhy) {
    test_write_file(root + "empty.vx", "");
    test_write_file(root + "text.vx", "hello\n");
    test_write_file(appdata("favourites.txt"), "| | |0 |a |gone.vx |gone\n| | |0 |a |empty.vx |empty\n"
                                               "| | |0 |a |text.vx |not a cart\n| | |0 |a |../x.vx |outside\n");
    const std::vector<std::string> said[] = {{"could not load gone", "could not open file"},
                                             {"could not load empty", "empty file"},
                                             {"could not load not a cart", "not a cart file"},
                                             {"could not load outside", "not inside the root folder"}};
    const std::string files[] = {root + "gone.vx", root + "empty.vx", root + "text.vx", root + "../x.vx"};
    trovex_init();
    struct trovex_list &favourites = trovex_list[TROVEX_LIST_FAVOURITES];
    ASSERT_EQ(favourites.count, 4);
    for (int i = 0; i < 4; i++) {
        browser_lines().clear();
        favourites.selected = i;
        log_capture log;
        testing::internal::CaptureStderr();
        press({VEMOX_BUTTON_X});
        std::string told = "could not load " + files[i] + "\n" + said[i][1] + "\n";
        EXPECT_EQ(testing::internal::GetCapturedStderr(), told) << i;
        EXPECT_EQ(log.text(), told) << i;
        EXPECT_EQ(console_lines(), said[i]) << i;
        EXPECT_EQ(trovex_console_shown, 1) << i;
        EXPECT_EQ(pstate.request, VEMOX_REQUEST_NONE) << i;
        press({VEMOX_BUTTON_O});
        EXPECT_EQ(trovex_console_shown, 0) << i;
    }
}

// A cart run from the browser has a way back to the list on its run chain,
// which stops it; once it has stopped, the list is back where it was and
// the chain as it was before the cart ran, whatever the cart added to it.
TEST_F(trovex_ui_test, ACartRunFromTheBrowserGoesBackToTheList) {
    vemox_cart *cart = mebo_create_vemox_cart();
    std::strcpy(cart->code, "print(1)");
    for (const char *name : {"a.vx.png", "b.vx.png", "c.vx.png"})
        ASSERT_EQ(save_vemox_cart_png(cart, (root + name).c_str()), 0);
    mebo_destroy_vemox_cart(cart);
    trovex_init();
    list_index = TROVEX_LIST_LOCAL;
    trovex_enter();
    pstate.overlay = 2;
    reset_run_chain();
    press({VEMOX_BUTTON_DOWN});
    press({VEMOX_BUTTON_X});
    ASSERT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
    pstate.request = VEMOX_REQUEST_NONE;
    pstate.mode = VEMOX_MODE_RUNNING;
    ASSERT_EQ(pstate.run_chain_items, 1);
    EXPECT_STREQ(get_run_chain_label(), "back to list");
    add_run_chain_item("a.vx.png", "back", 0);  // the cart loaded another
    pop_run_chain();                            // and went back

    follow_current_breadcrumb();
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_STOP);
    EXPECT_EQ(pstate.run_chain_items, 0);
    // The shell stops the cart.
    pstate.request = VEMOX_REQUEST_NONE;
    pstate.mode = VEMOX_MODE_PROMPT;
    trovex_update();
    EXPECT_EQ(pstate.overlay, 2);
    EXPECT_EQ(trovex_list[TROVEX_LIST_LOCAL].selected, 1);

    // A cart that stops by itself leaves nothing on the chain either.
    press({VEMOX_BUTTON_X});
    pstate.request = VEMOX_REQUEST_NONE;
    add_run_chain_item("a.vx.png", "back", 0);
    EXPECT_EQ(pstate.run_chain_items, 2);
    trovex_update();
    EXPECT_EQ(pstate.run_chain_items, 0);
}

// Whatever entry is selected among eight, the list shows whole rows only
// (the selected one's highlight is never cut by the divider), and the bar
// at the bottom leaves the label and its frame whole.
TEST_F(trovex_ui_test, ListRowsAndTheLabelAreShownWhole) {
    ASSERT_EQ(load_data_pod((test_binary_dir() + "/data.pod").c_str()), 0);  // the font
    struct trovex_list &list = trovex_list[list_index];
    clear_trovex_list(&list);
    for (int i = 0; i < 8; i++) add_cart(list, ("cart " + std::to_string(i)).c_str(), "", "");
    constexpr int LABEL_INK = 9, HIGHLIGHT = 2, FRAME = 5, BAR = 1, TITLE = 6, SELECTED_TITLE = 7;
    for (int i = 0; i < list.count; i++) {
        list.items[i].label = mebo_create_bitmap(TROVEX_LABEL_SIDE, TROVEX_LABEL_SIDE, 8);
        std::memset(list.items[i].label->pixels, LABEL_INK, TROVEX_LABEL_SIDE * TROVEX_LABEL_SIDE);
    }
    cbitmap *page = pstate.display_pages[0];
    for (int selected = 0; selected < list.count; selected++) {
        SCOPED_TRACE("entry " + std::to_string(selected));
        list.selected = selected;
        for (int i = 0; i < 200; i++) update_list_y(&list);  // the scroll settles
        trovex_draw();
        int highlighted = 0, label_rows = 0, label_bottom = -1;
        for (int y = 0; y < 128; y++) {
            highlighted += page->rows[y][127] == HIGHLIGHT;
            if (page->rows[y][30] == LABEL_INK) label_rows++, label_bottom = y;
        }
        EXPECT_EQ(highlighted, 7);
        // The titles' ink above the divider: six whole lines of text.
        std::vector<int> lines;
        for (int y = 10, run = 0; y <= 54; y++) {
            bool ink = false;
            for (int x = 18; x < 115; x++) ink = ink || page->rows[y][x] == TITLE || page->rows[y][x] == SELECTED_TITLE;
            if (ink) run++;
            if (!ink && run) lines.push_back(run), run = 0;
        }
        EXPECT_EQ(lines, std::vector<int>(6, 5));
        EXPECT_EQ(label_rows, 64);
        ASSERT_GE(label_bottom, 0);
        EXPECT_EQ(page->rows[label_bottom + 1][30], FRAME);
        EXPECT_EQ(page->rows[127][30], BAR);
    }
    mebo_destroy_vemox_cart(pstate.boot_cart);
    pstate.boot_cart = nullptr;
    replace_data_pod(nullptr);
}

}  // namespace
