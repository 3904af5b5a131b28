// Files the player writes whole and a folder that takes no new file keeps
// in place: each format's reader reads them, in every state a kill could
// leave the write in, as the old content or the new one, or reads the new
// one from the copy kept while they are written.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "browser_fixture.h"
#include "cart/png.h"
#include "cart/save.h"
#include "cart/text.h"
#include "console/cdata.h"
#include "console/cdata_writer.h"
#include "framework/write_allowance.h"

namespace {

// Each helper writes one format or reads it back as a single string, so states of a file can be
// compared by text alone; the readers reload from disk each time instead of keeping what was last
// written.
struct written_in_place_test : browser_test {
    // A cart's parts as its text form holds them.
    static std::string cart_text(vemox_cart *cart) {
        // Takes ownership: the cart given is destroyed here, and a failed load (null) turns into
        // "(no cart)" so it never equals a good read.
        if (!cart) return "(no cart)";
        cbuffer *b = mebo_create_buffer(0x10000);
        mebo_save_vemox_cart_to_file(cart, b);
        std::string text((const char *)b->data, (size_t)b->size);
        mebo_destroy_buffer(b);
        mebo_destroy_vemox_cart(cart);
        return text;
    }
    // A cart with this code, its sprites filled with a pattern when `busy`,
    // and one changed sound effect when `sound`.
    static vemox_cart *cart(const char *code, bool busy, bool sound) {
        vemox_cart *c = mebo_create_vemox_cart();
        // The bound of CART_CODE_MAX + 1 keeps the copy, terminator included, inside the code
        // field; longer code is cut.
        std::snprintf(c->code, CART_CODE_MAX + 1, "%s", code);
        for (int y = 0; busy && y < 128; y++)
            for (int x = 0; x < 128; x++) c->gfx->rows[y][x] = (uint8_t)((x * 7 + y * 13 + x * y) % 16);
        // Only sfx 3's speed changes, so two carts that differ in nothing else tell whether the
        // sound part alone was written.
        if (sound) c->sfx[3].speed = 9;
        return c;
    }
    static void write_cart(const char *path, const char *code, bool busy, bool sound) {
        vemox_cart *c = cart(code, busy, sound);
        // Every write the test relies on must finish with WRITE_DONE, or a state later read as
        // "old" may be a failed write.
        EXPECT_EQ(write_cart_file(c, path, "test"), WRITE_DONE);
        mebo_destroy_vemox_cart(c);
    }
    void favourites(std::vector<const char *> titles) {
        reload_favourites();
        struct trovex_list &list = trovex_list[TROVEX_LIST_FAVOURITES];
        while (list.count > 0) remove_trovex_item(&list, 0);
        for (const char *title : titles) {
            trovex_item *item = trovex_toggle_favourite_0("", (std::string("carts/") + title + ".vx").c_str());
            // On a null item this ASSERT leaves only the helper, not the test.
            ASSERT_NE(item, nullptr);
        }
        save_trovex_favourites();
    }
    std::string favourite_titles() {
        reload_favourites();
        std::string out;
        // Titles joined with a trailing bar, e.g. "one|two|three|four|".
        for (const std::string &title : titles(trovex_list[TROVEX_LIST_FAVOURITES])) out += title + "|";
        return out;
    }
    void settings(const std::string &desktop, int sessions) {
        std::snprintf(cconfig0.desktop_path, sizeof cconfig0.desktop_path, "%s", desktop.c_str());
        cconfig.sessions = sessions;
        mebo_config_save();
    }
    static std::string settings_read() {
        mebo_config_load();
        // Both values go into one string, e.g. "|8" for an empty desktop path with 8 sessions.
        return std::string(cconfig.desktop_path) + "|" + std::to_string(cconfig.sessions);
    }
    void cart_data(const std::string &text) {
        cdata_writer_put(appdata("game.vxd.txt"), appdata(""), text);
        // Waiting for the queued write makes the file complete before the test looks at it; 0
        // means no write failed.
        EXPECT_EQ(cdata_wait_writes(), 0);
    }
    std::string cart_data_read() {
        // Loading cart data needs the running mode and a data path set; reset_cdata before and
        // after keeps words from leaking between reads.
        pstate.mode = VEMOX_MODE_RUNNING;
        pstate.running = 1;
        std::snprintf(pstate.cdata_path, sizeof pstate.cdata_path, "%s/", home.path.c_str());
        reset_cdata();
        load_cdata("game", 4);
        std::string words;
        for (int w : pstate.cdata_words) words += std::to_string(w) + ",";
        reset_cdata();
        return words;
    }
};

TEST_F(written_in_place_test, EveryFormatReadsOldOrNewAtEachStep) {
    std::string text_cart = appdata("game.vx"), picture = appdata("game.vx.png");
    // The new words differ from the old ones only in the first 8-character word.
    std::string words_old(64 * 8, '0'), words_new = "00030000" + std::string(63 * 8, '0');
    struct {
        const char *name;
        std::string path;
        std::function<void()> write_old, write_new;
        std::function<std::string()> read;
    } formats[] = {
        {"settings", appdata("config.txt"), [&] { settings("/a/long/desktop/folder/" + std::string(300, 'd'), 7); },
         [&] { settings("", 8); }, settings_read},
        {"favourites", appdata("favourites.txt"), [&] { favourites({"one", "two", "three", "four"}); },
         [&] { favourites({"five"}); }, [&] { return favourite_titles(); }},
        {"a text cart, its code last", text_cart, [&] { write_cart(text_cart.c_str(), "old()", true, true); },
         [&] { write_cart(text_cart.c_str(), "new()", false, false); },
         [&] { return cart_text(mebo_load_vemox_cart(text_cart.c_str())); }},
        {"a text cart, its sound last", text_cart, [&] { write_cart(text_cart.c_str(), "old()", true, true); },
         [&] { write_cart(text_cart.c_str(), "new()", false, true); },
         [&] { return cart_text(mebo_load_vemox_cart(text_cart.c_str())); }},
        {"a picture cart", picture, [&] { write_cart(picture.c_str(), "old()", true, true); },
         [&] { write_cart(picture.c_str(), "new()", false, false); },
         [&] { return cart_text(load_vemox_cart_png(picture.c_str())); }},
        {"cart data", appdata("game.vxd.txt"),
         [&] { test_write_file(appdata("game.vxd.txt"), words_old + "\n  kept by hand  \n" + words_old); },
         [&] { cart_data(words_new); }, [&] { return cart_data_read(); }},
    };
    // The settings format changes the global configs; they are put back after the loop.
    const mebo_config kept = cconfig, kept0 = cconfig0;
    for (const auto &format : formats) {
        SCOPED_TRACE(format.name);
        format.write_old();
        std::string old_read = format.read();
        std::set<std::pair<std::string, std::string>> states;  // the file, and its copy or "-"
        // The new write runs once per state; each file content seen, with the kept copy if any, is
        // recorded, and the set drops repeats.
        int writes = test_each_state_of_write_in_place(
            format.path, format.write_new,
            [&](const std::string &file, const std::string *copy) { states.insert({file, copy ? *copy : "-"}); });
        ASSERT_GT(writes, 0) << "written in place";
        std::string new_read = format.read(), written = test_read_file(format.path);
        // Old and new reads must differ, or no state could be told apart.
        ASSERT_NE(old_read, new_read);
        for (const auto &[file, copy] : states) {
            test_write_file(format.path, file);
            std::string read = format.read();
            if (read == old_read || read == new_read) continue;
            // A mixed state has its copy kept, which finishing the write
            // puts in the file.
            EXPECT_TRUE(copy != "-" && test_copy_finishes_as(&copy, written))
                << "a state read " << read.substr(0, 200);
        }
        // The final file is restored last, so a later format starts from a finished write.
        test_write_file(format.path, written);
        EXPECT_EQ(format.read(), new_read);
    }
    cconfig = kept;
    cconfig0 = kept0;
}

}  // namespace
