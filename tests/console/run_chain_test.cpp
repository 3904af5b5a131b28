// The run chain and the program-control bindings: load of embedded carts,
// breadcrumbs, cart ids, extcmd, reboot, shutdown, reset and menu items.
#include <cstring>

#include "api_fixture.h"
#include "console_fixture.h"
#include "cart/cart.h"
#include "cart/cart_fixtures.h"
#include "cart/embedded.h"
#include "cart/image.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "console/hooks.h"
#include "console/print_hook.h"
#include "console/run_chain.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "console/tabs.h"
#include "console/values.h"
#include "framework/config.h"
#include "framework/log_capture.h"
#include "framework/mebo.h"
#include "framework/pod.h"
#include "framework/sdl2.h"
#include "framework/vdisk.h"
#include "framework/write_allowance.h"
#include "support/test_support.h"

namespace {

// Console lines gathered by collect_console_line, which the fixture installs as the print hook;
// console_env and reset_console clear it, and tests also clear it between steps.
std::vector<std::string> lines;
// The second argument is ignored, so only each line's text is kept.
void collect_console_line(const char *text, int) { lines.push_back(text); }
// Returns a copy, so a test can hold the list while more lines arrive.
std::vector<std::string> console_texts() { return lines; }

// No working cart, embedded carts or virtual-disk files; console lines
// collected; a fresh application-data folder.
void reset_console() {
    // The embedded cart in item 0 and the working cart are destroyed before their state is
    // replaced. pitem[0].cart is nulled so the next reset does not destroy it a second time.
    mebo_destroy_vemox_cart(pitem[0].cart);
    pitem[0].cart = nullptr;
    mebo_destroy_vemox_cart(wcart.cart);
    vemox_free_code_tabs();
    // The display pages live as long as the process.
    vemox_state fresh{};
    memcpy(fresh.display_pages, pstate.display_pages, sizeof fresh.display_pages);
    fresh.screen_page = pstate.screen_page;
    pstate = fresh;
    // The working-cart state is zeroed only after its cart was destroyed above, so that pointer is
    // not lost before it is freed.
    wcart = working_cart_state{};
    // Hooks are installed again once pstate and wcart have been replaced.
    vemox_install_console_hooks();
    clear_embedded_carts();
    vdisk_clear();
    lines.clear();
}

// A data.pod with placeholders in items 0-2 and the carts from item 3 on,
// each a 32 KiB image in a memory stream named by its file name.
cpod *make_data_pod(const std::vector<std::pair<std::string, std::string>> &carts) {
    cpod *pod = mebo_create_pod(8);
    // Each stream is a buffer filled with the given bytes and named, e.g. "game.vx", so the boot
    // can find it by its file name.
    auto add_stream = [pod](const std::string &name, const void *data, int length) {
        cbuffer *b = mebo_create_buffer(length);
        cbuffer_add_data(b, data, length);
        snprintf(b->name, sizeof b->name, "%s", name.c_str());
        cpod_add_item(pod, CPOD_STREAM, b);
    };
    // Three one-byte "x" streams fill items 0-2, so the first cart is item 3.
    for (int i = 0; i < 3; i++) add_stream("item", "x", 1);
    // The seed starts at 1 and goes up once per cart, so each cart is filled differently as well
    // as getting its own code.
    unsigned seed = 1;
    for (auto &[name, code] : carts) {
        owned_cart cart;
        fill_cart(cart.get(), seed++, code);
        std::vector<uint8_t> image(CART_32K_SIZE);
        // Saving must return 0, or the stream would hold an image that was never written.
        EXPECT_EQ(save_vemox_cart_32k(cart.get(), image.data()), 0);
        add_stream(name, image.data(), CART_32K_SIZE);
    }
    return pod;
}

// Boots a data.pod of these carts: the first is installed, all are mounted.
void boot_data_pod(const std::vector<std::pair<std::string, std::string>> &carts) {
    // The pod stays in wcart.data_pod; console_env's destructor or the carts fixture's TearDown
    // destroys it.
    wcart.data_pod = make_data_pod(carts);
    boot_embedded_cart();
}

// Ties the console's global state to one test's lifetime. The constructor resets the console,
// points the config home at a new temporary folder and collects printed lines. The destructor
// destroys the data pod, resets again and clears both settings.
struct console_env {
    // Built before the constructor body runs, so its path exists when it is copied into
    // cconfig.home.
    test_temp_dir home;
    console_env() {
        reset_console();
        snprintf(cconfig.home, sizeof cconfig.home, "%s", home.path.c_str());
        console_print_hook = collect_console_line;
    }
    ~console_env() {
        // Destroyed before reset_console, which does not touch the pod.
        mebo_destroy_pod(wcart.data_pod);
        reset_console();
        cconfig.home[0] = 0;
        console_print_hook = nullptr;
    }
};

// What the shell was asked to show, through shell_link.show_message; SetUp clears it.
std::vector<std::string> messages;
void record_message(const char *text, int) { messages.push_back(text); }

// The player's clock as the tests set it; SetUp starts it at 100000 ms and the tests move it on by
// hand.
int now_ms;
int fake_time() { return now_ms; }

struct RunChain : ::testing::Test {
    // Members are built in declaration order, so the console is reset before the API state below
    // is created.
    console_env env;
    // Only these bindings are reachable from the code the tests run through s.
    api_state s{{{"load", vx_load},
                 {"run", vx_run},
                 {"stop", vx_stop},
                 {"reset", vx_reset},
                 {"reboot", vx_reboot},
                 {"shutdown", vx_shutdown},
                 {"extcmd", vx_extcmd},
                 {"_menuitem", vx_menuitem},
                 {"_get_menu_item_selected", vx_get_menu_item_selected}}};
    // Taken when the fixture is built, before SetUp replaces get_time, and put back in TearDown.
    mebo_clock_funcs saved_clock = mebo_clock;

    void SetUp() override {
        reset_run_chain();
        shell_link = {};
        shell_link.show_message = record_message;
        messages.clear();
        mebo_quit = 0;
        // The clock is set before booting, so any time the boot reads is already the fake one.
        now_ms = 100000;
        mebo_clock.get_time = fake_time;
        // The boot installs the first cart, game.vx, and mounts all three. bad.vx is a valid cart
        // until a test overwrites it.
        boot_data_pod({{"game.vx", "-- game.vx\n"}, {"next.vx", "-- next.vx\n"}, {"bad.vx", "-- bad.vx\n"}});
        ASSERT_STREQ(wcart.working_filename, "game.vx");
        // The boot asked to run game.vx; clearing the request means each test starts with none
        // pending.
        pstate.request = VEMOX_REQUEST_NONE;  // the boot's run
    }
    void TearDown() override {
        reset_run_chain();
        shell_link = {};
        mebo_quit = 0;
        mebo_clock = saved_clock;
    }
    // Replaces an embedded cart's file on the virtual disk.
    static void overwrite(const char *name, const std::string &text) {
        cfile *f = mebo_fopen_vdisk(name, "w");
        ASSERT_NE(f, nullptr);
        mebo_fwrite(text.data(), 1, text.size(), f);
    }
    // A cart running from the given file, with the given parameter.
    static void running(const char *file, const char *param) {
        // The cart must load, or the helper stops the test here.
        ASSERT_EQ(load_working_cart(file), 0);
        pstate.running = 1;
        pstate.mode = VEMOX_MODE_RUNNING;
        pstate.request = 0;
        // Zeroed so a later busy_ticks check sees only what the load under test set, e.g. 30 for a
        // labelled load.
        wcart.busy_ticks = 0;
        snprintf(pstate.param_str, sizeof pstate.param_str, "%s", param);
    }
    // The next cart starts: its parameter is the one the load left.
    static void start_next() {
        // Moves the parameter the last load or run left pending into the running one, then clears
        // the pending value and the request.
        memcpy(pstate.param_str, pstate.pending_param, sizeof pstate.param_str);
        pstate.pending_param[0] = 0;
        pstate.request = 0;
    }
};

TEST_F(RunChain, CartIdsFromFileNames) {
    const std::pair<const char *, const char *> cases[] = {
        {"games/jump-12.vx.png", "jump-12"}, {"My Cart.vx", "art"}, {"x.png", ""},
        {"/carts/12345.vx.png", "12345"},     {"Jump.vx", "ump"},     {".vx", ""},
        {"a.b_c.vx", "b_c"},                  {"A.vx", ""},           {"x.vx.vx", "x"},
        {"", ""},
    };
    // Each case pairs a file name with the id the code must give. For example,
    // "games/jump-12.vx.png" loses its folder and both extensions to give "jump-12", while "A.vx"
    // gives nothing.
    for (auto &c : cases) EXPECT_STREQ(get_lid_from_filename(c.first), c.second) << c.first;
    EXPECT_STREQ(get_lid_from_filename(nullptr), "");
}

TEST_F(RunChain, EntriesAreBoundedAndCut) {
    // Set first, because an entry records the parameter of the cart being left (checked below).
    snprintf(pstate.param_str, sizeof pstate.param_str, "p");
    std::string long_file(300, 'f'), long_label(40, 'l');
    add_run_chain_item(long_file.c_str(), long_label.c_str(), 0);
    // A 300-character name is stored as its first 255 characters; the 40-character label is cut to
    // 31.
    EXPECT_EQ(strlen(get_run_chain_filename()), 255u);
    EXPECT_EQ(std::string(get_run_chain_label()), long_label.substr(0, 31));
    EXPECT_STREQ(get_run_chain_param_str(), "p");
    // 600 pushes leave 511 entries: the chain holds at most 511.
    for (int i = 0; i < 600; i++) add_run_chain_item("a.vx", "back", 0);
    EXPECT_EQ(pstate.run_chain_items, 511);
    // With a third argument of 1 the entry is pending. On a full chain it is not added, so the top
    // stays "a.vx".
    add_run_chain_item("b.vx", "back", 1);
    EXPECT_STREQ(get_run_chain_filename(), "a.vx");
    // Pending entries are for the browser: cancelled or confirmed.
    pop_run_chain();
    // Pop to 510, add a pending entry and confirm it, giving 511. The cancel then has nothing
    // pending to drop.
    add_run_chain_item("b.vx", "back", 1);
    run_chain_confirm_pending();
    run_chain_cancel_pending();
    EXPECT_EQ(pstate.run_chain_items, 511);
    // When full, even a pending entry is refused.
    add_run_chain_item("c.vx", "back", 1);
    EXPECT_EQ(pstate.run_chain_items, 511);  // full
    pop_run_chain();
    // From 510, a pending entry that is cancelled leaves the count at 510.
    add_run_chain_item("c.vx", "back", 1);
    run_chain_cancel_pending();
    EXPECT_EQ(pstate.run_chain_items, 510);
    reset_run_chain();
    // An empty chain has no label, and popping it returns 0.
    EXPECT_EQ(get_run_chain_label(), nullptr);
    EXPECT_EQ(pop_run_chain(), 0);
}

TEST_F(RunChain, LoadAtThePromptFindsOnlyEmbeddedCarts) {
    // The old entry shows that a load typed at the prompt empties the chain.
    add_run_chain_item("old.vx", "back", 0);
    EXPECT_EQ(s.values("load('game')"), "true");
    EXPECT_STREQ(wcart.working_filename, "game.vx");
    EXPECT_EQ(pstate.run_chain_items, 0);  // a typed load starts a new chain
    EXPECT_EQ(pstate.request, 0);   // at the prompt it only installs
    ASSERT_EQ(console_texts().size(), 1u);
    // "-- game.vx\n" is 3 + 7 + 1 = 11 characters, the count in the message.
    EXPECT_EQ(console_texts()[0], "loaded game.vx (11 chars)");
    lines.clear();
    // Only names of embedded carts load. "/next" still finds next.vx, and arguments that are not
    // strings return no value at all.
    const std::pair<const char *, const char *> cases[] = {
        {"load('other')", "false"}, {"load('#123')", "false"},   {"load('@clip')", "false"},
        {"load('@clip.vx.png')", "false"}, {"load('')", "false"}, {"load('/next')", "true"},
        {"load(5)", "(none)"},       {"load()", "(none)"},        {"load({})", "(none)"},
    };
    for (auto &c : cases) EXPECT_EQ(s.values(c.first), c.second) << c.first;
    // The failed loads print nothing here; "/next" prints its "loaded" line.
    EXPECT_EQ(console_texts().size(), 1u);  // only next's "loaded" line
    // While a reset is pending, load returns nothing and installs nothing.
    pstate.reset_pending = 1;
    EXPECT_EQ(s.values("load('game')"), "(none)");
}

TEST_F(RunChain, FailedLoadsAtThePromptSayWhy) {
    const std::string header = "vemo-x cartridge // https://vemox.invalid\n";
    const struct {
        std::string text;  // written over game.vx; "-" leaves it as it is
        const char *load, *message;
        std::string reason;  // the loader's, on the next line and on stderr
    } cases[] = {
        {header + "version 30\n__lua__\nx=1\n", "load('game')", "could not load: future version",
         "text cart of a future version refused"},
        {header + "version 99999999999999999999\n", "load('game')", "could not load: future version",
         "text cart of a future version refused"},
        {header + "version 29\n__lua__\n" + std::string(70000, 'x') + "\n", "load('game')",
         "could not load: code size > 64k", "text cart code longer than 65535 characters"},
        {header + "version 29\n__gfx__\n" + std::string(500000, '1') + "\n", "load('game')",
         "could not load: line too long", "text cart line longer than 458745 characters"},
        {header + "version 29\n__gfx__\n" + std::string(1 << 20, '1') + "\n", "load('game')",
         "could not load: file too big", "text cart larger than 1 MiB refused"},
        {header + "version -5\n__lua__\nx=1\n", "load('game')", "could not load", "not a cart file"},
        {"not a cart", "load('game')", "could not load", "not a cart file"},
        {"", "load('game')", "could not load", "empty file"},
        {std::string("\x89PNG\r\n\x1a\n", 8) + "cut", "load('game')", "could not load", "not a readable png file"},
        {"-", "load('__x')", "could not load", ""},
        {"-", "load('@dropped')", "could not load", ""},
        {header + "version 29\n__lua__\nx=1\n", "load('game.vx\\0.png')", "could not load", ""},
    };
    for (auto &c : cases) {
        // A text of "-" leaves game.vx as the previous case wrote it; those cases load names that
        // are never found.
        if (c.text != "-") overwrite("game.vx", c.text);
        lines.clear();
        // A new capture each case, so the log check sees only this load.
        log_capture log;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(s.values(c.load), "false") << c.message;
        std::string err = ::testing::internal::GetCapturedStderr();
        std::vector<std::string> expected = {c.message};
        // With no reason, the console shows just the message and standard error stays empty.
        if (!c.reason.empty()) expected.push_back(c.reason);
        EXPECT_EQ(console_texts(), expected) << c.text.substr(0, 60);
        EXPECT_EQ(err, c.reason.empty() ? "" : c.reason + "\n") << c.text.substr(0, 60);
        // The log names the cart with the reason.
        if (!c.reason.empty()) {
            // In the log the reason follows "could not load game", which names the cart without
            // its extension.
            EXPECT_TRUE(log.has("could not load game\n" + c.reason + "\n")) << log.text();
        }
        // A refused load at the prompt leaves no error recorded on the working cart.
        EXPECT_EQ(wcart.cart_load_error, 0);
    }
    overwrite("bad.vx", header + "version 30\n__lua__\nx=1\n");
    // A running cart fails silently.
    pstate.running = 1;
    lines.clear();
    EXPECT_EQ(s.values("load('bad', 'back')"), "false");
    EXPECT_TRUE(console_texts().empty());
    EXPECT_EQ(pstate.run_chain_items, 0);
}

TEST_F(RunChain, BreadcrumbsGoBackWithTheOldParameter) {
    running("game.vx", "start");
    // A load from a running cart asks for a run and stalls 30 ticks. The breadcrumb records the
    // cart being left, game.vx, with its parameter "start".
    EXPECT_EQ(s.values("load('next', 'back', 'level 3')"), "true");
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
    EXPECT_EQ(wcart.busy_ticks, 30);
    EXPECT_STREQ(wcart.working_filename, "next.vx");
    ASSERT_EQ(pstate.run_chain_items, 1);
    EXPECT_STREQ(get_run_chain_filename(), "game.vx");
    EXPECT_STREQ(get_run_chain_label(), "back");
    EXPECT_TRUE(console_texts().empty());  // nothing printed while running

    start_next();
    EXPECT_STREQ(pstate.param_str, "level 3");
    // Going back pops the entry, reloads game.vx with a 20-tick stall, and leaves "start" pending
    // again.
    s.values("extcmd('breadcrumb')");
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
    EXPECT_EQ(wcart.busy_ticks, 20);
    EXPECT_STREQ(wcart.working_filename, "game.vx");
    EXPECT_EQ(pstate.run_chain_items, 0);
    start_next();
    EXPECT_STREQ(pstate.param_str, "start");

    // A one-character label adds nothing; no label neither.
    running("game.vx", "");
    // None of these adds an entry: "b" is one character, nil is no label, and 7 is one character
    // once turned into text.
    EXPECT_EQ(s.values("load('next', 'b'), load('game', nil, 'x'), load('next', 7)"), "true true true");
    EXPECT_EQ(pstate.run_chain_items, 0);
    // 42 becomes the two-character label "42", which is long enough to add an entry.
    EXPECT_EQ(s.values("load('game', 42)"), "true");  // a number label is its text
    EXPECT_STREQ(get_run_chain_label(), "42");
    // 511 entries: the next labelled load adds none.
    for (int i = 0; i < 600; i++) add_run_chain_item("x.vx", "back", 0);
    // At 511 entries the load still succeeds, but no entry is added.
    EXPECT_EQ(s.values("load('next', 'back')"), "true");
    EXPECT_EQ(pstate.run_chain_items, 511);
}

TEST_F(RunChain, ABreadcrumbToACartThatNoLongerLoadsKeepsItsEntry) {
    running("game.vx", "");
    s.values("load('next', 'back', 'p')");
    start_next();
    // The cart the breadcrumb points to is broken before going back.
    overwrite("game.vx", "not a cart");
    s.values("extcmd('breadcrumb')");
    // Going back fails: no run is requested, the entry stays, next.vx remains the working cart,
    // and the shell shows "could not load".
    EXPECT_EQ(pstate.request, 0);
    EXPECT_EQ(pstate.run_chain_items, 1);
    EXPECT_STREQ(wcart.working_filename, "next.vx");
    EXPECT_EQ(messages, std::vector<std::string>{"could not load"});
    // A future-version cart makes the back step fail with its reason. It is printed on standard
    // error and is part of the shown message.
    overwrite("game.vx", "vemo-x cartridge // https://vemox.invalid\nversion 30\n__lua__\nx=1\n");
    ::testing::internal::CaptureStderr();
    s.values("extcmd('go_back')");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "text cart of a future version refused\n");
    EXPECT_EQ(messages.back(), "could not load: future version");
    EXPECT_EQ(wcart.cart_load_error, 0);
    // The entry survives this failure too, so the player can try again.
    EXPECT_EQ(pstate.run_chain_items, 1);
}

TEST_F(RunChain, ExtcmdCommands) {
    int screenshot_result = 1, gif_result = 9, labels = 0, rec = 0, pauses = 0, last_scale = -1;
    // The lambdas capture nothing, so they reach the locals through these static pointers.
    static int *sr, *gr, *lb, *rc, *ps, *sc;
    sr = &screenshot_result, gr = &gif_result, lb = &labels, rc = &rec, ps = &pauses, sc = &last_scale;
    // Each save hook records the scale it got and returns the result the test chose; a non-zero
    // result is a failure.
    shell_link.save_screenshot = [](int scale) { return *sc = scale, *sr; };
    shell_link.save_gif = [](int scale) { return *sc = scale, *gr; };
    shell_link.set_cart_label = [] { return ++*lb, 0; };
    shell_link.reset_video = [] { ++*rc; };
    shell_link.open_pause_menu = [] { ++*ps; };

    struct extcmd_case {
        const char *call;
        std::vector<std::string> shown;
    } cases[] = {
        {"extcmd('go_back')", {"unknown extcmd:go_back"}},
        {"extcmd('breadcrumb')", {"unknown extcmd:breadcrumb"}},
        {"extcmd('nonsense', 3)", {"unknown extcmd:nonsense"}},
        {"extcmd(12)", {}},
        {"extcmd(5, 'label')", {}},
        {"extcmd()", {}},
        {"extcmd({})", {}},
        {"extcmd('label')", {"saved label"}},
        {"extcmd('screen', 2.5)", {"** failed to save screenshot"}},
        {"extcmd('video')", {"no video recorded (rec: ctrl-8)"}},
        {"extcmd('rec')", {}},
        {"extcmd('pause')", {}},
    };
    for (auto &c : cases) {
        messages.clear();
        // Every extcmd call returns nothing, whatever it did.
        EXPECT_EQ(s.values(c.call), "(none)") << c.call;
        EXPECT_EQ(messages, c.shown) << c.call;
    }
    // 0 is the scale of the last save call in the cases.
    EXPECT_EQ(last_scale, 0);
    EXPECT_EQ(labels, 1);
    EXPECT_EQ(rec, 1);
    EXPECT_EQ(pauses, 1);
    messages.clear();
    gif_result = 1;
    // Moving past the save interval keeps the rate limit from dropping the next save.
    now_ms += VEMOX_CART_SAVE_INTERVAL_MS;
    s.values("extcmd('video', 3)");
    EXPECT_EQ(last_scale, 3);
    gif_result = 0, screenshot_result = 0;
    now_ms += VEMOX_CART_SAVE_INTERVAL_MS;
    // The two saves are of different kinds, so both go through without the clock moving between
    // them.
    s.values("extcmd('video'), extcmd('screen')");
    EXPECT_EQ(messages, (std::vector<std::string>{"** failed to save video", "saved gif to desktop",
                                                  "saved screenshot to desktop"}));

    // reset: only one request per half second.
    s.values("extcmd('reset')");
    EXPECT_EQ(pstate.reset_pending, 1);
    pstate.reset_pending = 0;
    now_ms += 500;
    s.values("extcmd('reset')");
    EXPECT_EQ(pstate.reset_pending, 0);
    now_ms += 1;
    s.values("extcmd('reset')");
    EXPECT_EQ(pstate.reset_pending, 1);

    messages.clear();
    s.values("extcmd('shutdown')");
    // Shutdown from extcmd quits at once and shows nothing.
    EXPECT_EQ(mebo_quit, 1);
    EXPECT_TRUE(messages.empty());
}

// A cart asking for pictures over and over: one screenshot and one GIF a
// second of the player's clock are saved, none while the cart's last one of
// the kind is still being written, the requests in between dropped without
// a message, and the log says so once a kind, however many.
TEST_F(RunChain, CartSavesAreHeldToOneOfEachKindASecond) {
    // Static so the capture-free hooks can reach the counts.
    static int screenshots, gifs, writing;
    screenshots = gifs = 0;
    writing = -1;
    shell_link.save_screenshot = [](int) { return ++screenshots, 0; };
    shell_link.save_gif = [](int) { return ++gifs, 0; };
    // Reports a save still being written only for the kind the current step names.
    shell_link.cart_save_writing = [](int kind) { return kind == writing; };
    log_capture log;
    struct step {
        int ms;  // after the first request
        const char *calls;
        int repeats, screenshots, gifs;
        int writing;  // the kind whose last save is being written, or -1
    } steps[] = {
        {0, "extcmd('screen'), extcmd('video')", 1, 1, 1, -1},  // each kind on its own
        {0, "extcmd('screen'), extcmd('video')", 50, 1, 1, -1},
        {999, "extcmd('screen'), extcmd('video')", 1, 1, 1, -1},
        {1000, "extcmd('video'), extcmd('video')", 1, 1, 2, -1},
        {1500, "extcmd('screen')", 1, 2, 2, -1},
        {2499, "extcmd('screen'), extcmd('video')", 1, 2, 3, -1},
        {2500, "extcmd('screen'), extcmd('rec')", 1, 3, 3, -1},
        // A GIF still being written holds back the next, not a screenshot.
        {4000, "extcmd('screen'), extcmd('video')", 5, 4, 3, VEMOX_CART_GIF},
        {4001, "extcmd('video')", 1, 4, 4, -1},
    };
    // Example: the screenshot at 0 ms blocks screenshots until 1000 ms. At 1500 one passes, giving
    // 2. At 2499 the GIF (last at 1000) passes, giving 3, while the screenshot is held. At 4000
    // the GIF is held only because one is still being written.
    int start = now_ms;
    for (const step &st : steps) {
        now_ms = start + st.ms;
        writing = st.writing;
        for (int i = 0; i < st.repeats; i++) s.values(st.calls);
        EXPECT_EQ(screenshots, st.screenshots) << st.ms;
        EXPECT_EQ(gifs, st.gifs) << st.ms;
    }
    // Four screenshots and four GIFs were saved, and each shows one message.
    EXPECT_EQ(messages.size(), 8u) << "one message a save, none for the dropped";
    std::string text = log.text();
    for (const char *kind : {"screen", "video"}) {
        // Dropped requests go unreported to the shell, but the log warns once for each kind.
        std::string line = std::string("extcmd ") + kind + ": more than one a second";
        size_t first = text.find(line);
        EXPECT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
    }
}

TEST_F(RunChain, RebootAndShutdownAreRefusedToARunningCart) {
    // A running cart can neither reboot nor quit.
    pstate.running = 1;
    s.values("reboot(), shutdown(), exit()");
    EXPECT_EQ(pstate.request, 0);
    EXPECT_EQ(mebo_quit, 0);
    // Headless, even a running cart's shutdown quits.
    pstate.headless = 1;
    s.values("shutdown()");
    EXPECT_EQ(mebo_quit, 1);
    mebo_quit = 0;
    pstate.running = 0;
    pstate.headless = 0;
    // At the prompt, reboot is requested and shutdown quits.
    s.values("reboot()");
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_REBOOT);
    s.values("shutdown()");
    EXPECT_EQ(mebo_quit, 1);
}

TEST_F(RunChain, StopAsksForAStopAndResetsTheCamera) {
    pstate.draw_state.camera_x = 5, pstate.draw_state.camera_y = -3;
    // While a reset is pending, stop and run do nothing and the camera keeps its offset.
    pstate.reset_pending = 1;
    s.values("stop(), run()");
    EXPECT_EQ(pstate.request, 0);
    EXPECT_EQ(pstate.draw_state.camera_x, 5);
    pstate.reset_pending = 0;
    // Otherwise stop requests a stop and zeroes both camera offsets.
    s.values("stop()");
    EXPECT_EQ(pstate.request, VEMOX_REQUEST_STOP);
    EXPECT_EQ(pstate.draw_state.camera_x, 0);
    EXPECT_EQ(pstate.draw_state.camera_y, 0);
}

TEST_F(RunChain, RunTakesItsParameter) {
    const std::pair<const char *, const char *> cases[] = {
        {"run('x')", "x"}, {"run()", ""}, {"run(1.5)", "1.5"}, {"run({})", ""}, {"run(nil)", ""},
    };
    for (auto &c : cases) {
        pstate.request = 0;
        // "old" checks that every run replaces the pending parameter, even with an empty one.
        snprintf(pstate.pending_param, sizeof pstate.pending_param, "old");
        s.values(c.first);
        EXPECT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART) << c.first;
        // A number becomes its text; a table, nil or no argument gives "".
        EXPECT_STREQ(pstate.pending_param, c.second) << c.first;
    }
    std::string long_param(1100, 'p');
    s.values("run('" + long_param + "')");
    // An 1100-character parameter is kept as its first 1024 characters.
    EXPECT_EQ(strlen(pstate.pending_param), 1024u);
}

TEST_F(RunChain, ResetPokesTheRegistersButTheCursor) {
    // Marks the 0x80 bytes from 0x5F00 with 0x55, so any byte reset leaves alone still reads 0x55.
    memset(pstate.ram + 0x5F00, 0x55, 0x80);
    s.values("reset()");
    EXPECT_EQ(pstate.ram[0x5F00], 0x10);
    EXPECT_EQ(pstate.ram[0x5F0F], 15);
    EXPECT_EQ(pstate.ram[0x5F10], 0);
    EXPECT_EQ(pstate.ram[0x5F22], 0x80);
    EXPECT_EQ(pstate.ram[0x5F25], 6);
    // The two cursor bytes, 0x5F26 and 0x5F27, keep their marks.
    EXPECT_EQ(pstate.ram[0x5F26], 0x55);  // the cursor stays
    EXPECT_EQ(pstate.ram[0x5F27], 0x55);
    EXPECT_EQ(pstate.ram[0x5F44], 0x26);
    EXPECT_EQ(pstate.ram[0x5F4B], 0x78);
    EXPECT_EQ(pstate.ram[0x5F4C], 0);
    EXPECT_EQ(pstate.ram[0x5F5E], 0xFF);
    EXPECT_EQ(pstate.ram[0x5F7F], 0);
    // The reset call itself is charged 64.
    EXPECT_EQ(s.charge("reset", ""), 64);
}

TEST_F(RunChain, ResetRestartsTheRandomSequence) {
    // Its own API state, so rnd and srand are bound along with reset.
    api_state r{{{"reset", vx_reset}, {"rnd", vx_rnd}, {"srand", vx_srand}}};
    std::string first = r.values("reset(), rnd(), rnd(), rnd(100)");
    // Draws more numbers and reseeds, so only reset can bring back the first sequence.
    r.values("rnd(), srand(99)");
    EXPECT_EQ(r.values("reset(), rnd(), rnd(), rnd(100)"), first);
}

TEST_F(RunChain, MenuItems) {
    // Labels are cut to 16 characters, and a number becomes its text.
    s.values("_menuitem(1, 'a label longer than sixteen'), _menuitem(5, 12), _menuitem(6, 'x'), _menuitem(0, 'x')");
    EXPECT_STREQ(pstate.menu_labels[1], "a label longer t");
    EXPECT_STREQ(pstate.menu_labels[5], "12");
    // A table label clears the entry.
    s.values("_menuitem(1, {})");
    EXPECT_STREQ(pstate.menu_labels[1], "");
    pstate.menu_selected[2] = 1;
    // Only index 2 is selected; 2.7 does not read it.
    EXPECT_EQ(s.values("_get_menu_item_selected(2), _get_menu_item_selected(2.7), _get_menu_item_selected(3)"),
              "true false false");
    // Indexes 0 and 6 return no value.
    EXPECT_EQ(s.values("_get_menu_item_selected(0)"), "(none)");
    EXPECT_EQ(s.values("_get_menu_item_selected(6)"), "(none)");
}

}  // namespace

// The same chain with the runner: carts run, load, read their parameter and
// go back.
namespace {

// The first cart reads its parameter and, given "start", loads the second with a label and "level
// 3". The second goes back on every update.
struct RunChainCarts : console_test {
    void SetUp() override {
        console_test::SetUp();
        reset_run_chain();
        shell_link = {};
        boot_data_pod({
            {"first.vx", "p=stat(6) function _update() if stat(6)=='start' then load('second', 'back', 'level 3') end end"},
            {"second.vx", "p=stat(6) function _update() extcmd('breadcrumb') end"},
        });
        ASSERT_STREQ(wcart.working_filename, "first.vx");
    }
    void TearDown() override {
        // The pod is nulled once destroyed, so nothing else frees it again.
        mebo_destroy_pod(wcart.data_pod);
        wcart.data_pod = nullptr;
        clear_embedded_carts();
        vdisk_clear();
        reset_run_chain();
        console_test::TearDown();
        // Reset last, after the base TearDown.
        wcart = working_cart_state{};  // the loads' file names and stalls
    }
    // Carries out a run request as the shell's update does, then runs the
    // cart until it asks for something.
    void run_requested() {
        ASSERT_EQ(pstate.request, VEMOX_REQUEST_RUN_CART);
        pstate.request = VEMOX_REQUEST_NONE;
        run_cart();
        for (int i = 0; i < 20 && pstate.request == VEMOX_REQUEST_NONE && pstate.mode == VEMOX_MODE_RUNNING; i++)
            run_slice();
    }
};

TEST_F(RunChainCarts, ALoadWithALabelIsAWayBack) {
    pstate.request = VEMOX_REQUEST_RUN_CART;
    snprintf(pstate.pending_param, sizeof pstate.pending_param, "start");
    run_requested();
    // The first cart got "start", so its update loaded the second and left one breadcrumb.
    EXPECT_EQ(global_text("p"), "start");
    EXPECT_STREQ(wcart.working_filename, "second.vx");
    ASSERT_EQ(pstate.run_chain_items, 1);
    EXPECT_STREQ(get_run_chain_label(), "back");

    run_requested();
    // The second cart ran with "level 3" and went straight back, popping the entry.
    EXPECT_EQ(global_text("p"), "level 3");
    EXPECT_STREQ(wcart.working_filename, "first.vx");
    EXPECT_EQ(pstate.run_chain_items, 0);

    // Back in first.vx, the parameter restored from the breadcrumb is "start" again, so it loads
    // the second once more.
    run_requested();
    EXPECT_EQ(global_text("p"), "start");
    EXPECT_STREQ(wcart.working_filename, "second.vx");  // and round again
}

// A cart's own load, and its way back, go on with what it may write.
TEST_F(RunChainCarts, ACartsLoadsGoOnWithItsWriteAllowance) {
    pstate.request = VEMOX_REQUEST_RUN_CART;
    snprintf(pstate.pending_param, sizeof pstate.pending_param, "start");
    run_requested();
    // Set while the second cart runs. It is still at WRITE_ALLOWANCE_FILES after the way back and
    // after the first cart's next load.
    write_allowance.files = WRITE_ALLOWANCE_FILES;
    run_requested();
    EXPECT_STREQ(wcart.working_filename, "first.vx");
    EXPECT_EQ(write_allowance.files, WRITE_ALLOWANCE_FILES);
    run_requested();
    EXPECT_STREQ(wcart.working_filename, "second.vx");
    EXPECT_EQ(write_allowance.files, WRITE_ALLOWANCE_FILES);
}

}  // namespace
