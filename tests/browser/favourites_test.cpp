#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <string_view>

#include "browser_fixture.h"
#include "framework/disk.h"
#include "framework/log_capture.h"
#include "framework/p_common.h"

namespace {

struct favourites_test : browser_test {
    struct trovex_list &favourites = trovex_list[TROVEX_LIST_FAVOURITES];

    void write_favourites(const std::string &text) { test_write_file(appdata("favourites.txt"), text); }
    void reload() { reload_favourites(); }
    std::vector<std::string> lids() const {
        std::vector<std::string> out;
        for (int i = 0; i < favourites.count; i++) out.push_back(favourites.items[i].lid);
        return out;
    }
    // The list's entries with every field, as a save writes them.
    std::vector<std::string> entries() const {
        std::vector<std::string> out;
        for (int i = 0; i < favourites.count; i++) {
            const trovex_item &e = favourites.items[i];
            out.push_back(std::string(e.lid) + "|" + e.mid + "|" + std::to_string(e.catsub) + "|" + e.author + "|" +
                          e.path + "|" + e.title);
        }
        return out;
    }
    static void set_home(const std::string &path) {
        std::snprintf(cconfig.home, sizeof cconfig.home, "%s", path.c_str());
    }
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

// A save that fails keeps the file and puts the list back as the file
// holds it, and says so in the log and the message bar with the file and
// why; once the file takes writes again, a change is saved.
TEST_F(favourites_test, AFailedSaveKeepsTheFileAndTheListAndSaysWhy) {
    // Without its entry it is still longer than the full disk takes, which
    // takes the log's line.
    const std::string kept = "# " + std::string(500, 'c') + "\n|42 | |0 |b | |kept\n", file = appdata("favourites.txt");
    const std::string in_file = home.path + "/file";
    struct failure_case {
        const char *what;
        std::function<void()> make, undo;  // the failure, and the way back from it
        std::string file;                  // favourites.txt's path then
        std::string reason;
        bool full_disk;  // the disk is full while the save is made
        bool readable;   // the list reads the file's entry
    } cases[] = {
        {"a read-only file", [&] { chmod(file.c_str(), 0444); }, [&] { chmod(file.c_str(), 0644); }, file,
         "Permission denied", false, true},
        {"a full disk", [] {}, [] {}, file, "File too large", true, true},
        {"a folder in its place",
         [&] {
             std::remove(file.c_str());
             mebo_mkdir(file.c_str());
         },
         [&] {
             rmdir(file.c_str());
             test_write_file(file, kept);
         },
         file, "could not read it: not a file", false, false},
        {"a home that is a file",
         [&] {
             test_write_file(in_file, "");
             set_home(in_file);
         },
         [&] { set_home(home.path); }, in_file + "/favourites.txt", "Not a directory", false, false},
    };
    for (const failure_case &c : cases) {
        SCOPED_TRACE(c.what);
        write_favourites(kept);
        c.make();
        reload();
        for (const char *lid : {"42", "77"}) {
            trovex_toggle_favourite_0(lid, nullptr);
            app.message_bar = {};
            log_capture log;
            {
                std::unique_ptr<test_full_disk> full(c.full_disk ? new test_full_disk(400) : nullptr);
                save_trovex_favourites();
            }
            EXPECT_EQ(is_favourite("42", nullptr), c.readable) << lid;
            EXPECT_FALSE(is_favourite("77", nullptr)) << lid;
            EXPECT_EQ(message(), "could not save favourites.txt: " + c.reason) << lid;
            EXPECT_TRUE(log.has("could not save the favourites in " + c.file + ": " + c.reason + "\n")) << log.text();
        }
        c.undo();
        EXPECT_EQ(test_read_file(file), kept);
        reload();
        trovex_toggle_favourite_0("77", nullptr);
        save_trovex_favourites();
        EXPECT_NE(test_read_file(file).find("|77 "), std::string::npos);
    }
    // The star on a list's entry shows the file as it is.
    write_favourites(kept);
    chmod(file.c_str(), 0444);
    trovex_init();
    struct trovex_list &local = trovex_list[TROVEX_LIST_LOCAL];
    trovex_item *cart = add_trovex_item(&local, 0);
    cart->type = TROVEX_CART;
    std::strcpy(cart->path, "a.vx");
    list_index = TROVEX_LIST_LOCAL;
    local.selected = 0;
    trovex_toggle_favourite();
    EXPECT_FALSE(is_favourite("", "a.vx"));
    EXPECT_EQ(local.items[0].favourite, 0);
    chmod(file.c_str(), 0644);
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
        {"lines past 2,048", entries(1, 2100), "e5", entries(1, 4) + entries(6, 2048) + "\n" + entries(2049, 2100)},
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
    // An empty line stands in for the one that went: the entry past the
    // 2,048 lines the reader reads stays past them.
    write_favourites(entries(1, 2100));
    reload();
    EXPECT_EQ(favourites.count, 2048);
    trovex_toggle_favourite_0("e5", nullptr);
    save_trovex_favourites();
    reload();
    EXPECT_EQ(favourites.count, 2047);
    EXPECT_FALSE(is_favourite("e2049", nullptr));
}

// Long lines, lone CRs and empty lines through each change: a line the
// reader reads as several (longer than 510 characters) stays or goes whole,
// and every line kept keeps its bytes. A lone CR before an empty line that
// comes to follow it takes an LF, as CR LF would read as one line end.
TEST_F(favourites_test, LongLinesLineEndsAndEmptyLinesStayThroughEachChange) {
    auto entry = [](const std::string &lid, const std::string &title) { return "|" + lid + " | |0 |a | |" + title; };
    auto written = [](const std::string &lid) {
        return "|" + lid + std::string(20 - lid.size(), ' ') +
               " |                     |0      |                 |                     |\n";
    };
    const std::string long_one = entry("1", std::string(600, 'x')) + "\n";
    const std::string exactly_510 = entry("1", std::string(510 - entry("1", "").size(), 'x'));
    const std::string two = entry("2", "two") + "\n", three = entry("3", "three") + "\n";
    enum change_kind { ADD, REMOVE, MOVE };  // lid 9 added; the lid removed; the lid removed and added again (first)
    struct bytes_case {
        const char *what;
        std::string before;
        change_kind change;
        const char *lid;
        std::string after;
    } cases[] = {
        {"a long line removed", "# c\n" + long_one + two, REMOVE, "1", "# c\n" + two},
        {"a long line moved", "# c\n" + long_one + two, MOVE, "1", "# c\n" + written("1") + two},
        {"a long line kept", long_one + two, REMOVE, "2", long_one},
        {"a long line kept, a line added", "# c\n" + long_one, ADD, "9", "# c\n" + written("9") + long_one},
        {"a long comment kept", "# " + std::string(700, 'c') + "\n" + two, REMOVE, "2",
         "# " + std::string(700, 'c') + "\n"},
        {"a line of 510 characters removed", exactly_510 + "\n" + two, REMOVE, "1", two},
        {"a line of 510 characters and CR LF removed", exactly_510 + "\r\n" + two, REMOVE, "1", two},
        {"a long last line without its end removed", two + long_one.substr(0, 600), REMOVE, "1", two},
        {"a long line whose rest reads as an entry", entry("1", std::string(496, 'x')) + two + three, REMOVE,
         "1", "|2                    |                     |0      |a                |                     |two\n" +
                  three},
        {"lone CRs, one removed", entry("1", "one") + "\r" + entry("2", "two") + "\r" + entry("3", "three") + "\r",
         REMOVE, "2", entry("1", "one") + "\r" + entry("3", "three") + "\r"},
        {"lone CRs, one added", entry("1", "one") + "\r" + entry("2", "two") + "\r", ADD, "9",
         written("9") + entry("1", "one") + "\r" + entry("2", "two") + "\r"},
        {"lone CRs, one moved", entry("1", "one") + "\r" + entry("2", "two") + "\r", MOVE, "2",
         written("2") + entry("1", "one") + "\r"},
        {"empty lines after a lone CR, the line between removed", "# c\r" + entry("1", "one") + "\n\n" + two, REMOVE,
         "1", "# c\r\n\n" + two},
        {"empty lines after a lone CR, the line between moved", "# c\r" + entry("1", "one") + "\n\n" + two, MOVE,
         "1", "# c\r\n\n" + written("1") + two},
        {"empty lines after a lone CR, a line added", "# c\r" + entry("1", "one") + "\n\n" + two, ADD, "9",
         "# c\r" + written("9") + entry("1", "one") + "\n\n" + two},
        {"empty lines of each end", "\n\r\n\r" + entry("1", "one") + "\n\n\r\r\n" + two + "\r\n\n", REMOVE, "1",
         "\n\r\n\r\n\n\r\r\n" + two + "\r\n\n"},
        {"empty lines of each end, the last entry removed", "\n" + entry("1", "one") + "\r\r\n" + two + "\r", REMOVE,
         "2", "\n" + entry("1", "one") + "\r\r\n\r"},
    };
    trovex_init();
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        write_favourites(c.before);
        reload();
        if (c.change != ADD) {
            ASSERT_TRUE(is_favourite(c.lid, nullptr));
            trovex_toggle_favourite_0(c.lid, nullptr);
        }
        if (c.change != REMOVE) trovex_toggle_favourite_0(c.lid, nullptr);
        std::vector<std::string> listed = lids();
        save_trovex_favourites();
        EXPECT_EQ(test_read_file(appdata("favourites.txt")), c.after);
        // The file reads back as the list it was written from.
        reload();
        EXPECT_EQ(lids(), listed);
    }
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

// The file a save writes reads back as the list saved: a line that
// repeats an entry does not outlive the entry's own line, and what lies
// past the 2,048 lines the reader reads neither comes into them nor takes
// an entry out of them.
TEST_F(favourites_test, ASaveReadsBackAsTheListSaved) {
    auto comments = [](int n) {
        std::string text;
        for (int i = 0; i < n; i++) text += "# " + std::to_string(i) + "\n";
        return text;
    };
    const std::string e7 = "|e7 | |0 |a | |";
    struct read_back_case {
        const char *what;
        std::string before;
        const char *lid;  // toggled: removed when listed, else added first
        bool moved;       // toggled twice: moved to the top
        std::vector<std::string> after;
    } cases[] = {
        {"a repeat of an entry whose line went",
         e7 + std::string(510 - e7.size(), 'x') +
             "|g9 | |0 |a | |g\n|e7 | |3 |b |old.vx |hand copy\n|k1 | |0 |a | |k\n",
         "g9", false, {"e7", "k1"}},
        {"a repeat of an entry moved", "|e1 | |0 |a | |one\n|e1 | |3 |b |old.vx |hand copy\n|k1 | |0 |a | |k\n", "e1",
         true, {"e1", "k1"}},
        {"an entry pushed past the lines read", "|a1 | |0 |a | |one\n" + comments(2046) + "|a2 | |0 |a | |two\n",
         "a3", false, {"a3", "a1", "a2"}},
        {"an old copy past the lines read", "|a1 | |0 |a | |one\n" + comments(2047) + "|a1 | |0 |b |old.vx |old\n",
         "a1", false, {}},
    };
    for (const read_back_case &c : cases) {
        SCOPED_TRACE(c.what);
        write_favourites(c.before);
        reload();
        trovex_toggle_favourite_0(c.lid, nullptr);
        if (c.moved) trovex_toggle_favourite_0(c.lid, nullptr);
        std::vector<std::string> saved = entries();
        save_trovex_favourites();
        reload();
        EXPECT_EQ(lids(), c.after);
        EXPECT_EQ(entries(), saved);
    }
}

// Random files (entries by lid and by path, repeats, comments, empty and
// refused lines, long lines, lines past the 2,048 read) through random
// adds, removes and moves: after each save the file reads back as the list
// saved, every line that names no cart stays byte for byte and in order
// (empty lines may join them in place of lines that went), and what lay
// past the lines the reader reads stays past them.
TEST_F(favourites_test, RandomEditsReadBackAsSavedAndKeepTheOtherLines) {
    std::mt19937 random(98);
    auto pick = [&random](int n) { return (int)(random() % (unsigned)n); };
    const std::string refused = "|bad/../x | |0 |a | |r", no_key = "| | |0 |a | |none";
    auto lines_of = [](std::string_view text) {
        std::vector<std::string_view> lines;
        size_t at = 0;
        while (at < text.size()) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            lines.push_back(text.substr(at, end - at));
            at = end + 1;
        }
        return lines;
    };
    auto names_no_cart = [&](std::string_view line) {
        return line.empty() || line[0] != '|' || line == refused || line == no_key;
    };
    auto without_carts = [&](std::string_view text) {
        std::vector<std::string_view> kept;
        for (std::string_view line : lines_of(text))
            if (names_no_cart(line)) kept.push_back(line);
        return kept;
    };
    // What follows the line holding the reader's 2,048th (a line of n
    // characters reads as n / 510 + 1).
    auto past = [](const std::string &text) {
        size_t at = 0;
        for (int reads = 0; at < text.size() && reads < 2048;) {
            size_t end = text.find('\n', at);
            if (end == std::string::npos) return std::string();
            reads += (int)(end - at) / 510 + 1;
            at = end + 1;
        }
        return text.substr(at);
    };
    int made = 0;
    auto cart_line = [&](int kind) {
        std::string id = std::to_string(made++);
        switch (kind) {
        case 0: return "|e" + id + " | |0 |a | |t" + id;
        case 1: return "| | |0 |a |p" + id + ".vx |t" + id;
        case 2: return "|e" + id + " | |0 |a | |" + std::string(600, 'x');
        default: {  // two entries, the second where the reader cuts the line
            std::string first = "|e" + id + " | |0 |a | |";
            return first + std::string(510 - first.size(), 'x') + "|e" + id + "b | |0 |a | |second";
        }
        }
    };
    trovex_init();
    for (int round = 0; round < 12; round++) {
        SCOPED_TRACE("round " + std::to_string(round));
        std::vector<std::string> lines, named;  // the lines, those naming carts
        int count = 4 + pick(30);
        for (int i = 0; i < count; i++) {
            int kind = pick(12);
            std::string line;
            if (kind < 4) line = cart_line(kind);
            else if (kind < 6 && !named.empty()) {
                // A repeat of a cart named before, with other fields.
                std::string of = named[(size_t)pick((int)named.size())];
                size_t bar = of.find(" |");
                line = of[1] == ' ' ? "| | |0 |b |" + of.substr(11, of.find(" |t") - 11) + " |again"
                                    : of.substr(0, bar) + " | |3 |b |old.vx |hand copy";
            } else if (kind == 6) line = "# note " + std::to_string(i);
            else if (kind == 7) line = "";
            else if (kind == 8) line = pick(2) ? refused : no_key;
            else if (kind == 9) line = "# " + std::string(600 + pick(600), 'c');
            else line = cart_line(pick(2));
            if (!names_no_cart(line)) named.push_back(line);
            lines.push_back(line);
        }
        bool big = round % 4 == 1;
        if (big) {
            // Comments enough that the reader stops at the entry after them.
            int at = pick((int)lines.size()), reads = 0;
            for (int i = 0; i < at; i++) reads += (int)lines[(size_t)i].size() / 510 + 1;
            std::vector<std::string> block;
            for (int i = 2047 - reads; i > 0; i--) block.push_back("# " + std::to_string(i));
            block.push_back(cart_line(0));
            lines.insert(lines.begin() + at, block.begin(), block.end());
        }
        std::string text;
        for (const std::string &line : lines) text += line + "\n";
        write_favourites(text);
        reload();
        std::string before = text;
        for (int edit = 0; edit < 10; edit++) {
            SCOPED_TRACE("edit " + std::to_string(edit));
            int change = pick(4);
            if (change < 2 && favourites.count > 0) {
                // Removed, or moved to the top: removed and added again.
                const trovex_item chosen = favourites.items[pick(favourites.count)];
                trovex_toggle_favourite_0(chosen.lid, chosen.path);
                if (change == 1) trovex_toggle_favourite_0(chosen.lid, chosen.path);
            } else if (change == 2) trovex_toggle_favourite_0(("n" + std::to_string(made++)).c_str(), nullptr);
            else trovex_toggle_favourite_0("", ("q" + std::to_string(made++) + ".vx").c_str());
            std::vector<std::string> saved = entries();
            save_trovex_favourites();
            const std::string after = test_read_file(appdata("favourites.txt"));
            reload();
            ASSERT_EQ(entries(), saved) << after;
            std::vector<std::string_view> kept = without_carts(before), now = without_carts(after);
            size_t next = 0;
            for (std::string_view line : now) {
                if (next < kept.size() && line == kept[next]) next++;
                else ASSERT_EQ(line, "") << "a line not in the file before";
            }
            ASSERT_EQ(next, kept.size()) << "a line went: " << kept[next];
            // What the reader did not read it still does not read.
            const std::string beyond = past(before), now_beyond = past(after);
            ASSERT_EQ(now_beyond.substr(now_beyond.size() - std::min(now_beyond.size(), beyond.size())), beyond);
            before = after;
        }
    }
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
