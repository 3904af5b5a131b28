/*
 * Tests the string table loaders: mebo_load_stable_config reads key-value lines and
 * mebo_load_stable reads the braced form, both giving a cdict whose keys map to lists of strings.
 * mebo_sts looks up a key and index and falls back to a single space, and cdict_entries counts a
 * key's strings. Files come from the disk or from the virtual disk, found there by file name
 * alone. Each table counts in mebo_items_created until mebo_destroy_stable frees it.
 */
#include <gtest/gtest.h>

#include <string>

#include "framework/stable.h"
#include "framework/vdisk.h"
#include "support/test_support.h"

// Writes text to info.txt in the temporary directory and parses it in the key-value form; the
// caller destroys the returned table.
static cdict *load_config_text(const test_temp_dir &dir, const std::string &text) {
    test_write_file(dir.file("info.txt"), text);
    return mebo_load_stable_config(dir.file("info.txt").c_str());
}

TEST(StringTable, KeyValueLines) {
    test_temp_dir dir;
    cdict *t = load_config_text(dir,
                                "// update information\n"
                                "\n"
                                "title Space Miner Deluxe\n"
                                "author: someone  \n"
                                "tags:: action  arcade retro\n"
                                "version=7\n"
                                "empty\n"
                                "  /nokey here\n"
                                "   indented value\r\n"
                                "colon:only:value\n");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(mebo_sts(t, "title", 0), "Space Miner Deluxe");
    EXPECT_STREQ(mebo_sts(t, "author", 0), "someone  ");  // spaces inside and after kept
    // Where 'title' and 'author:' keep the rest as one string, 'tags::' gives one string per word,
    // the double space adding none.
    EXPECT_EQ(cdict_entries(t, "tags"), 3);
    EXPECT_STREQ(mebo_sts(t, "tags", 0), "action");
    EXPECT_STREQ(mebo_sts(t, "tags", 1), "arcade");
    EXPECT_STREQ(mebo_sts(t, "tags", 2), "retro");
    EXPECT_STREQ(mebo_sts(t, "version", 0), "=7");  // a key followed by '=' keeps it
    // A key alone on its line is recorded with no strings, so a lookup falls back to the single
    // space.
    EXPECT_EQ(cdict_entries(t, "empty"), 0);
    EXPECT_STREQ(mebo_sts(t, "empty", 0), " ");
    EXPECT_EQ(cdict_entries(t, "nokey"), 0);
    // Spaces before the key and the CR of a CRLF ending are dropped.
    EXPECT_STREQ(mebo_sts(t, "indented", 0), "value");
    // Only the first colon ends the key; later colons stay in the value.
    EXPECT_STREQ(mebo_sts(t, "colon", 0), "only:value");
    EXPECT_EQ(t->key_count, 7);  // comment, blank and '/'-first lines add nothing
    mebo_destroy_stable(t);
}

TEST(StringTable, RepeatedKeysAndMissingIndices) {
    test_temp_dir dir;
    cdict *t = load_config_text(dir,
                                "name first\n"
                                "name second\n"
                                "other x\n"
                                "name unreachable\n");
    ASSERT_NE(t, nullptr);
    // Only the two 'name' lines before another key count.
    EXPECT_EQ(cdict_entries(t, "name"), 2);
    EXPECT_STREQ(mebo_sts(t, "name", 1), "second");
    // One past the key's strings: " ", even though the next key has strings.
    EXPECT_STREQ(mebo_sts(t, "name", 2), " ");
    // A negative index also falls back to the space.
    EXPECT_STREQ(mebo_sts(t, "name", -1), " ");
    EXPECT_STREQ(mebo_sts(t, "missing", 0), " ");
    EXPECT_EQ(cdict_entries(t, "missing"), 0);
    // The later occurrence is a separate entry that lookups never reach.
    EXPECT_EQ(t->key_count, 3);
    // The third key is the last 'name' line, after 'name' and 'other'.
    EXPECT_STREQ(t->keys[2], "name");
    EXPECT_STREQ(mebo_sts(t, "other", 0), "x");
    mebo_destroy_stable(t);
}

TEST(StringTable, LiveObjectCountAndMissingFile) {
    test_temp_dir dir;
    // A missing file gives null from both loaders, not an empty table.
    EXPECT_EQ(mebo_load_stable_config(dir.file("missing.txt").c_str()), nullptr);
    EXPECT_EQ(mebo_load_stable(dir.file("missing.txt").c_str()), nullptr);
    // mebo_items_created is a running count shared across tests, so the test compares against its
    // own starting value.
    int before = mebo_items_created;
    cdict *t = load_config_text(dir, "a b\n");
    EXPECT_EQ(mebo_items_created, before + 1);
    mebo_destroy_stable(t);
    EXPECT_EQ(mebo_items_created, before);
    // Destroying null is allowed, and a lookup in a null table gives the same fallback space.
    mebo_destroy_stable(nullptr);
    EXPECT_STREQ(mebo_sts(nullptr, "a", 0), " ");
}

TEST(StringTable, VirtualDiskFilesAreRead) {
    cfile *f = mebo_fopen_vdisk("stable_test_info.txt", "w");
    ASSERT_NE(f, nullptr);
    const char text[] = "title from memory\n";
    // sizeof counts the array's NUL, so one less writes only the text.
    mebo_fwrite(text, 1, sizeof text - 1, f);
    // The folders in the path are ignored when the file is looked up on the virtual disk.
    cdict *t = mebo_load_stable_config("some/folder/stable_test_info.txt");
    ASSERT_NE(t, nullptr);
    EXPECT_STREQ(mebo_sts(t, "title", 0), "from memory");
    mebo_destroy_stable(t);
}

// Lines are read 1022 characters at a time: a longer line goes on as the
// next line, and nothing overruns.
TEST(StringTable, OverLongLinesAreCut) {
    test_temp_dir dir;
    std::string long_value(1500, 'v');
    cdict *t = load_config_text(dir, "long " + long_value + "\nnext 1\n");
    ASSERT_NE(t, nullptr);
    // 1022 characters less the five of 'long ' leaves 1017 v's in the value.
    EXPECT_EQ(std::string(mebo_sts(t, "long", 0)), std::string(1017, 'v'));
    // The line after the cut still parses as its own key.
    EXPECT_STREQ(mebo_sts(t, "next", 0), "1");
    mebo_destroy_stable(t);
}

TEST(StringTable, BracedForm) {
    test_temp_dir dir;
    test_write_file(dir.file("braced.txt"),
                    "// strings of the menus\n"
                    "menu {\n"
                    "  \"continue\" \"options\" // \"not a string\"\n"
                    "  \"reset cart\"\n"
                    "  \"unclosed to the end\n"
                    "}\n"
                    "\n"
                    "empty_block\n"
                    "} \"ignored\"\n"
                    "title\n"
                    "\"a\"\"b\"\n"
                    "}\n");
    cdict *t = mebo_load_stable(dir.file("braced.txt").c_str());
    ASSERT_NE(t, nullptr);
    // Quoted strings are gathered across lines until the closing '}', and '//' ends a line's
    // strings, so there are four.
    EXPECT_EQ(cdict_entries(t, "menu"), 4);
    EXPECT_STREQ(mebo_sts(t, "menu", 0), "continue");
    EXPECT_STREQ(mebo_sts(t, "menu", 1), "options");
    EXPECT_STREQ(mebo_sts(t, "menu", 2), "reset cart");
    // An unclosed quote runs to the end of the line and still gives a string.
    EXPECT_STREQ(mebo_sts(t, "menu", 3), "unclosed to the end");
    // As 'title' shows too, no '{' is needed: a key line starts a block that runs to the next '}'
    // line, and text after that '}' is not read.
    EXPECT_EQ(cdict_entries(t, "empty_block"), 0);
    EXPECT_EQ(cdict_entries(t, "title"), 2);
    // Quoted strings with nothing between them are still separate entries.
    EXPECT_STREQ(mebo_sts(t, "title", 1), "b");
    mebo_destroy_stable(t);
}

TEST(StringTable, KeyCharacters) {
    for (int c = 0; c < 256; c++) {
        bool expected = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        // is_key_char returns exactly 1 for ASCII letters, digits and underscore, and 0 for every
        // other byte value, those above 127 included.
        EXPECT_EQ(is_key_char(c), expected ? 1 : 0) << c;
    }
}
