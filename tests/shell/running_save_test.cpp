// A running cart's save in the window, which refuses it: the refusal shows
// in the message bar over the cart and is named in log.txt, not only on the
// console page the cart hides.
#include <filesystem>
#include <string>

#include "framework/log_capture.h"
#include "shell/player_fixture.h"

namespace {

struct RunningSaveTest : player_test {};

}  // namespace

TEST_F(RunningSaveTest, IsRefusedInTheMessageBarAndTheLog) {
    struct save_case {
        const char *call, *working_file, *named;
    } cases[] = {
        {"save('game')", "", "game"},
        {"save()", "/carts/mine.vx", "/carts/mine.vx"},  // a quick save names the cart's file
        {"save()", "", "(no name)"},
    };
    for (const save_case &c : cases) {
        SCOPED_TRACE(c.call);
        std::snprintf(wcart.working_filename, sizeof wcart.working_filename, "%s", c.working_file);
        app.message_bar = {};
        collected_lines().clear();
        log_capture log;
        start_cart(std::string(c.call) + " function _update() end");
        pass();
        ASSERT_EQ(pstate.mode, VEMOX_MODE_RUNNING);
        EXPECT_TRUE(printed("can not save while running"));
        EXPECT_STREQ(app.message_bar.text, "can not save while running");
        EXPECT_TRUE(log.has(std::string("save: could not write ") + c.named + ": can not save while running\n"))
            << log.text();
        EXPECT_FALSE(std::filesystem::exists(std::string(pstate.root_path) + "game.vx"));
    }
}
