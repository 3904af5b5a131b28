#include <string>

#include "browser_fixture.h"
#include "framework/disk.h"
#include "framework/p_common.h"

namespace {

struct favourites_test : browser_test {
    struct trovex_list &favourites = trovex_list[TROVEX_LIST_FAVOURITES];

    void write_favourites(const std::string &text) { test_write_file(appdata("favourites.txt"), text); }
    void reload() { reload_favourites(); }
};

TEST_F(favourites_test, WrittenLineIsByteForByte) {
    trovex_item *item = add_trovex_item(&favourites, 0);
    *item = {};
    item->type = TROVEX_CART;
    std::strcpy(item->lid, "12345");
    std::strcpy(item->mid, "678");
    item->catsub = 3;
    std::strcpy(item->author, "someone");
    std::strcpy(item->title, "a game");
    trovex_item *folder = add_trovex_item(&favourites, 0);
    folder->type = TROVEX_FOLDER;  // only carts are written
    std::strcpy(folder->title, "zz");
    favourites_read = 1;
    save_trovex_favourites();
    EXPECT_EQ(test_read_file(appdata("favourites.txt")),
              "|12345                |678                  |3      |someone          |                     |a game\n");
}

TEST_F(favourites_test, AFailedSaveKeepsTheOldFile) {
    write_favourites("|42 | |0 |b | |kept\n");
    reload();
    trovex_toggle_favourite_0("77", nullptr);
    // The disk takes no more.
    std::string file = appdata("favourites.txt");
    {
        test_full_disk full(8);
        save_trovex_favourites();
    }
    EXPECT_EQ(test_read_file(file), "|42 | |0 |b | |kept\n");
    save_trovex_favourites();
    EXPECT_NE(test_read_file(file).find("77"), std::string::npos);
}

// A save of the list the file holds writes nothing, so that install_games()
// in a loop (save, install, reload) leaves the file alone; a changed list,
// or a file gone, is written.
TEST_F(favourites_test, OnlyAChangedListIsWritten) {
    const std::string by_hand = "|42 | |0 |b | |kept\n";  // a save would pad its fields
    std::string file = appdata("favourites.txt");
    write_favourites(by_hand);
    for (int i = 0; i < 3; i++) {
        save_trovex_favourites();
        reload();
    }
    EXPECT_EQ(test_read_file(file), by_hand);
    trovex_toggle_favourite_0("77", nullptr);
    save_trovex_favourites();
    EXPECT_NE(test_read_file(file).find("|77 "), std::string::npos);
    trovex_toggle_favourite_0("77", nullptr);
    save_trovex_favourites();
    EXPECT_EQ(test_read_file(file).find("|77 "), std::string::npos);
    std::remove(file.c_str());
    reload();
    save_trovex_favourites();
    EXPECT_TRUE(mebo_file_exists(file.c_str()));
}

TEST_F(favourites_test, ReadingCleansDropsAndKeepsFirstDuplicates) {
    write_favourites(
        "|0 |0 |0 |someone |  |x\n"              // ids cleared, no path: dropped
        "not a favourite line\n"
        "|111 | |2 |Some Body! | |Big|Game\n"    // '|' in the title ends it
        "|111 | |0 |other | |second copy\n"      // same lid: dropped
        "| | |0 |a |carts/one.vx |one\n"
        "| | |0 |b |carts/one.vx |again\n"     // same path, no ids: dropped
        "| | |0 |c |carts/two.vx.png |two\n"
        "|bad/../lid | |0 |d | |escape\n"      // lid refused
        "|x |9 |0 |abcdefghijklmnopqrstuvwxyz | |Long Author\n");
    reload();
    ASSERT_EQ(titles(favourites), (std::vector<std::string>{"big", "one", "two", "long author"}));
    const trovex_item &big = favourites.items[0];
    EXPECT_STREQ(big.author, "some_body_");
    EXPECT_EQ(big.catsub, 2);
    EXPECT_EQ(big.icon, TROVEX_ICON_WEB_CART);
    EXPECT_EQ(favourites.items[1].icon, TROVEX_ICON_LOCAL_CART);
    EXPECT_EQ(favourites.items[2].icon, TROVEX_ICON_PNG_CART);
    EXPECT_STREQ(favourites.items[3].author, "abcdefghijklmnop");
}

TEST_F(favourites_test, CleaningRules) {
    trovex_item item{};
    std::strcpy(item.title, "Big|Game\x01\x80  ");
    std::strcpy(item.author, "Some Body!");
    std::strcpy(item.lid, "0");
    std::strcpy(item.mid, "77  ");
    sanitise_trovex_item(&item);
    EXPECT_STREQ(item.title, "big_game  ");
    EXPECT_STREQ(item.author, "some_body_");
    EXPECT_STREQ(item.lid, "");
    EXPECT_STREQ(item.mid, "77");
}

TEST_F(favourites_test, ReadsAtMost2048LinesOf510Characters) {
    std::string text;
    // A long line: its first 510 characters are one line, the rest (not
    // starting with '|') is skipped but counted.
    text += "|long | |0 |a | |" + std::string(600, 'x') + "\n";
    for (int i = 1; i < 2047; i++) text += "skipped\n";
    text += "|last | |0 |a | |in\n";    // line 2048
    text += "|beyond | |0 |a | |out\n";  // line 2049
    write_favourites(text);
    reload();
    ASSERT_EQ(favourites.count, 1);  // line 2 (the rest of the long one) uses up the count
    EXPECT_STREQ(favourites.items[0].lid, "long");
    EXPECT_EQ(std::strlen(favourites.items[0].title), 127u);

    text.clear();
    for (int i = 1; i < 2048; i++) text += "skipped\n";
    text += "|last | |0 |a | |in\n|beyond | |0 |a | |out\n";
    write_favourites(text);
    reload();
    EXPECT_EQ(titles(favourites), (std::vector<std::string>{"in"}));
}

TEST_F(favourites_test, ToggleRemovesThenAddsAsFirstCart) {
    write_favourites("| | |0 |a |a.vx |a\n|42 | |0 |b | |b\n");
    trovex_init();
    trovex_item *head = add_trovex_item(&favourites, 1);  // a head row stays first
    head->type = TROVEX_UPDATE_ROW;
    ASSERT_EQ(head, &favourites.items[0]);

    EXPECT_TRUE(is_favourite("42", nullptr));
    EXPECT_EQ(trovex_toggle_favourite_0("42", nullptr), nullptr);
    EXPECT_FALSE(is_favourite("42", nullptr));
    trovex_item *added = trovex_toggle_favourite_0("42", "games/x.vx.png");
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added - favourites.items, 1);
    EXPECT_STREQ(added->title, "x");
    EXPECT_TRUE(is_favourite("42", nullptr));
    EXPECT_TRUE(is_favourite("", "a.vx"));
    EXPECT_FALSE(is_favourite("", "games/x.vx.png"));  // it has a lid: the path alone does not match
}

TEST_F(favourites_test, SaveBeforeTheListsExistKeepsTheFileEntries) {
    write_favourites("|42 | |0 |b | |kept\n");
    running_item = {};
    std::strcpy(running_item.lid, "77");
    std::strcpy(running_item.title, "new one");
    running_item.type = TROVEX_CART;
    trovex_toggle_favourite_ingame("77", "");
    std::string saved = test_read_file(appdata("favourites.txt"));
    EXPECT_NE(saved.find("kept"), std::string::npos);
    EXPECT_NE(saved.find("new one"), std::string::npos);
}

// Removing or adding a favourite changes that entry's line alone: every
// line the list did not take (comments, refused or repeated entries as
// long as their entry stays, the rest of a long line, lines past the
// 2,048 the reader reads, line ends) is written back as it was.
TEST_F(favourites_test, ASaveChangesOnlyTheEntryAskedFor) {
    auto entries = [](int from, int to) {
        std::string text;
        for (int i = from; i <= to; i++) text += "|e" + std::to_string(i) + " | |0 |a | |t" + std::to_string(i) + "\n";
        return text;
    };
    auto comments = [](int n) {
        std::string text;
        for (int i = 0; i < n; i++) text += "# " + std::to_string(i) + "\n";
        return text;
    };
    const std::string added =
        "|9                    |                     |0      |                 |                     |\n";
    const std::string long_title(600, 'x');
    struct save_case {
        const char *what;
        std::string before;
        const char *remove;  // the lid removed with Backspace in the list; null: lid "9" added
        std::string after;
    } cases[] = {
        {"a comment", "# mine\n|1 | |0 |a | |one\n|2 | |0 |b | |two\n", "1", "# mine\n|2 | |0 |b | |two\n"},
        {"lines past 2,048", entries(1, 2100), "e5", entries(1, 4) + entries(6, 2100)},
        {"refused and repeated lines",
         "|bad/../x | |0 |a | |r\n|1 | |0 |a | |one\n|2 | |0 |c | |two\n|1 | |0 |b | |again\n", "1",
         "|bad/../x | |0 |a | |r\n|2 | |0 |c | |two\n"},
        {"a repeat of an entry kept", "|1 | |0 |a | |one\n|2 | |0 |c | |two\n|1 | |0 |b | |again\nno bar\n", "2",
         "|1 | |0 |a | |one\n|1 | |0 |b | |again\nno bar\n"},
        {"a line read as two", "|1 | |0 |a | |" + long_title + "\n|2 | |0 |a | |two\n", "2",
         "|1 | |0 |a | |" + long_title + "\n"},
        {"line ends", "|1 | |0 |a | |one\r\n|2 | |0 |a | |two\r\n|3 | |0 |a | |three", "2",
         "|1 | |0 |a | |one\r\n|3 | |0 |a | |three"},
        {"the last line removed", "|1 | |0 |a | |one\n|2 | |0 |a | |two", "2", "|1 | |0 |a | |one\n"},
        {"added before the first entry", "# mine\n|1 | |0 |a | |one\n# end", nullptr,
         "# mine\n" + added + "|1 | |0 |a | |one\n# end"},
        {"added after comments only", "# mine\n# more", nullptr, "# mine\n# more\n" + added},
        {"added before comments the reader would not reach", comments(2048), nullptr, added + comments(2048)},
    };
    trovex_init();
    for (auto &c : cases) {
        write_favourites(c.before);
        reload();
        if (c.remove) {
            list_index = TROVEX_LIST_FAVOURITES;
            favourites.selected = find_item_index(&favourites, c.remove, nullptr);
            ASSERT_GE(favourites.selected, 0) << c.what;
            trovex_keypress(8);  // Backspace
            EXPECT_FALSE(is_favourite(c.remove, nullptr)) << c.what;
        } else {
            trovex_toggle_favourite_0("9", nullptr);
            save_trovex_favourites();
        }
        EXPECT_EQ(test_read_file(appdata("favourites.txt")), c.after) << c.what;
    }
    // The reader then finds the entry that came within its 2,048 lines.
    write_favourites(entries(1, 2100));
    reload();
    EXPECT_EQ(favourites.count, 2048);
    trovex_toggle_favourite_0("e5", nullptr);
    save_trovex_favourites();
    reload();
    EXPECT_EQ(favourites.count, 2048);
    EXPECT_TRUE(is_favourite("e2049", nullptr));
}

// A list changed twice between reads: the lines the first save kept are
// kept again, the entry it added is removed by its own line.
TEST_F(favourites_test, SavesInARowKeepTheOtherLines) {
    write_favourites("# mine\n|1 | |0 |a | |one\n");
    reload();
    trovex_toggle_favourite_0("9", nullptr);
    save_trovex_favourites();
    trovex_toggle_favourite_0("1", nullptr);
    save_trovex_favourites();
    const std::string added =
        "|9                    |                     |0      |                 |                     |\n";
    EXPECT_EQ(test_read_file(appdata("favourites.txt")), "# mine\n" + added);
    trovex_toggle_favourite_0("9", nullptr);
    save_trovex_favourites();
    EXPECT_EQ(test_read_file(appdata("favourites.txt")), "# mine\n");
}

TEST_F(favourites_test, FolderListingOrder) {
    std::string sub = root + "sub/";
    mebo_mkdir(sub.c_str());
    for (const char *name : {"b.vx", "A.vx.png", ".hidden.vx", "notes.txt", "x.vx.bak", "abcd.vx.png"})
        test_write_file(sub + name, "");
    mebo_mkdir((sub + "zz").c_str());
    std::strcpy(pstate.current_path, "sub/");
    struct trovex_list &local = trovex_list[TROVEX_LIST_LOCAL];
    populate_trovex_list_from_directory(&local, "sub/");
    EXPECT_EQ(titles(local), (std::vector<std::string>{"..", "zz", "A", "abcd", "b", "x"}));
    EXPECT_STREQ(local.items[2].path, "sub/A.vx.png");
    EXPECT_EQ(local.items[1].icon, TROVEX_ICON_FOLDER);
}

TEST_F(favourites_test, LabelPaletteGivesExtendedColoursSlots) {
    trovex_item item{};
    item.label = mebo_create_bitmap(128, 128, 8);
    int c = 0;
    for (int y = 0; y < 128; y++)
        for (int x = 0; x < 128; x++) {
            int v = c++ % 16;
            item.label->rows[y][x] = (uint8_t)(v == 3 ? 130 : v);
        }
    extract_label_palette(&item);
    EXPECT_EQ(item.ext_slot[2], 3);
    EXPECT_EQ(item.label_pal[3], 130);
    item.label_pal[3] = 99;
    extract_label_palette(&item);  // already set: unchanged
    EXPECT_EQ(item.label_pal[3], 99);
    mebo_destroy_bitmap(item.label);
}

}  // namespace
