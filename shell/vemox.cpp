// Start-up and shutdown of the player: the framework's init and exit hooks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/embedded.h"
#include "cart/image.h"
#include "cart/text.h"
#include "cart/working.h"
#include "cart/working_state.h"
#include "shell/app_state.h"
#include "shell/message_bar.h"
#include "shell/hooks.h"
#include "shell/vemox.h"
#include "console/browser_link.h"
#include "console/cdata.h"
#include "console/gpio.h"
#include "console/commands.h"
#include "console/print.h"
#include "lua/lua.h"
#include "console/run.h"
#include "console/script_services.h"
#include "console/serial.h"
#include "console/sprite.h"
#include "console/present.h"
#include "console/state.h"
#include "console/tabs.h"
#include "framework/cmdline.h"
#include "framework/config.h"
#include "framework/ctext.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/host_buffer.h"
#include "framework/mem.h"
#include "framework/mebo.h"
#include "framework/p_common.h"
#include "framework/png_library.h"
#include "framework/pod.h"
#include "framework/podfile.h"
#include "framework/sanitizers.h"
#include "framework/video.h"
#include "shell/dbmp.h"
#include "shell/editor_state.h"
#include "shell/fixed_arena.h"
#include "shell/record.h"
#include "shell/settings.h"
#include "shell/boot.h"
#include "shell/shell.h"
#include "shell/tick_sound.h"
#include "sound/audio.h"
#include "sound/playback.h"

namespace {

const char *const appdata_folders[] = {"carts/", "backup/", "cdata/", "cstore/",
                                       "plates/", "bbs/", "bbs/carts/", "bbs/labels/"};

void set_app_defaults() {
    std::memset(&app, 0, sizeof app);
    pstate.button_settings = {};
    app.gif_len = 8;
    app.screenshot_scale = 4;
    app.gif_scale = 3;
    app.gpio_base = -1;
    app.show_backup_messages = 1;
    app.allow_function_keys = 1;
    app.record_activity_log = 1;
    app.shift_glyphs = 1;
    app.tab_width = 1;
    app.check_for_cart_updates = 1;
    if (mebo_build_rpi) app.enable_gpio = 1;
}

// The path, or the per-user folder when it is empty or lists nothing.
void settle_folder(char *path, const char *fallback) {
    cfind find;
    bool found = path[0] && mebo_find_first(path, "*", &find, MEBO_FIND_FILES | MEBO_FIND_FOLDERS) == 0;
    if (path[0]) mebo_find_close(&find);
    if (!found) mebo_prefix_with_appdata_path(fallback, path);
}

void settle_folders() {
    settle_folder(pstate.root_path, "carts/");
    settle_folder(pstate.cdata_path, "cdata/");
}

void make_code_tabs() {
    vemox_init_code_tabs();
    int tab_width = app.tab_width > 0 ? 4 * (app.tab_width < 4 ? app.tab_width : 4) : 4;
    for (ctext *tab : pstate.code_tab) {
        if (!tab) continue;
        tab->char_width = 4;
        tab->line_height = 6;
        tab->case_flag = 0;
        tab->tab_width = tab_width;
    }
    pstate.current_code_tab = 0;
}

#ifndef MEBO_ASAN
// A host buffer's long text takes the pages the arena holds free.
void give_arena_room(size_t bytes) { arena_give_back_idle(bytes); }
#endif

// The cart's script state takes its blocks from the arena, in the window as
// in a run without one: what a cart frees serves it again on pages already
// touched (the system allocator gives large blocks fresh pages each time, a
// fault per page), and the addresses repeat from run to run. Without the
// region, the system allocator serves. So it does in the build with the
// address checker, whose heap holds a freed block back before it serves
// again: a late read of one is caught there, where the arena would have
// handed it out again at once.
void open_cart_blocks() {
#ifdef MEBO_ASAN
    vemox_blocks = {mebo_realloc, mebo_free};
#else
    vemox_blocks = arena_open() ? vemox_block_source{arena_resize, arena_release}
                                : vemox_block_source{mebo_realloc, mebo_free};
    if (vemox_blocks.resize == arena_resize) host_buffer_room_hook = give_arena_room;
#endif
}

// After the script state has closed.
void close_cart_blocks() {
    if (vemox_blocks.resize != arena_resize) return;
    vemox_blocks = {mebo_realloc, mebo_free};
    host_buffer_room_hook = nullptr;
    arena_close();
}

int clamp_displays(int n) { return n < 1 ? 1 : n > 8 ? 8 : n; }

// The window's icon and the console palette, from the resource pod. A run
// without a window takes the palette from the pod's first two items: the
// rest, pictures, is read when first drawn.
void apply_resources() {
    if (!cconfig.headless) {
        if (cbitmap *icon = static_cast<cbitmap *>(cpod_get_item(resource_pod(), 6, CPOD_BITMAP)))
            mebo_set_window_icon(icon);
        mebo_set_palette(static_cast<const cpalette *>(cpod_get_item(resource_pod(), 1, CPOD_PALETTE)));
        return;
    }
    cfile *f = static_cast<cfile *>(cpod_get_item(wcart.data_pod, 1, CPOD_STREAM));
    if (!f) return;
    f->position = 0;
    cpod *head = mebo_load_pod_file_head(f, 2);
    mebo_set_palette(static_cast<const cpalette *>(cpod_get_item(head, 1, CPOD_PALETTE)));
    mebo_destroy_pod(head);
}

}  // namespace

vemox_cart *boot_cart() {
    if (pstate.boot_cart || !wcart.data_pod) return pstate.boot_cart;
    if (cfile *boot = static_cast<cfile *>(cpod_get_item(wcart.data_pod, 0, CPOD_STREAM))) {
        boot->position = 0;
        pstate.boot_cart = mebo_load_vemox_cart_from_file(boot);
    }
    return pstate.boot_cart;
}

void make_console_pages() {
    vemox_create_display_pages();
    app.video_frame = mebo_create_bitmap(128, 128, 8);
    pstate.scratch_1x1 = mebo_create_bitmap(1, 1, 8);
    pstate.scratch_8x8 = mebo_create_bitmap(8, 8, 8);
}

// -export takes the word after it whatever it is: one of the options the
// player knows, taken so, was meant as that option.
static bool export_name_is_an_option(const char *word) {
    if (word[0] != '-') return false;
    char *words[] = {const_cast<char *>("vemox"), const_cast<char *>(word)};
    std::vector<mebo_argument> read = mebo_read_command_line(2, words);
    return !read.empty() && (read[0].application || read[0].framework);
}

// Why data.pod did not load: the system's reason when the file cannot be
// opened, else what it holds.
static const char *data_pod_failure(const char *path) {
    int fd = mebo_open_path(path, O_RDONLY);
    if (fd < 0) return std::strerror(errno);
    struct stat st;
    const char *reason = fstat(fd, &st) != 0      ? std::strerror(errno)
                         : S_ISDIR(st.st_mode)    ? std::strerror(EISDIR)
                         : !S_ISREG(st.st_mode)   ? "not a regular file"
                                                  : "not a pod file, or a damaged one";
    ::close(fd);
    return reason;
}

int load_data_pod(const char *path) {
    // Its resource and font pods are read when first used.
    replace_data_pod(mebo_load_pod_in_place(path));
    return wcart.data_pod ? 0 : 1;
}

int mebo_main_init(int argc, char **argv) {
    // First of all: a stop asked for while the window and sound start (which
    // can take a good part of a second) ends the player as one asked for
    // later does, when the loop first looks, with the settings saved. A run
    // without a window takes its own once its options say so.
    mebo_catch_window_stop_signals();
    open_cart_blocks();
    vemox_install_hooks();
    set_app_defaults();
    mebo_set_application_title("vemo-x");
    mebo_set_load_config_func(vemox_load_config);
    mebo_set_save_config_func(vemox_save_config);
    vemox_install_options();
    // A later start (a test's) resets the record in place: a temporary of its
    // size would touch as many fresh stack pages again. The first finds it as
    // constructed, and clearing it again would touch every page of it.
    static bool pstate_used = false;
    if (pstate_used) {
        std::destroy_at(&pstate);
        std::construct_at(&pstate);
    }
    pstate_used = true;
    pstate.host_framerate_control = 1;
    tell_command_words(argc, argv);
    if (pstate.export_path[0] || app.export_asked) {
        if (export_name_is_an_option(pstate.export_path))
            mebo_write_text(stderr,
                            "%s: the player does not export carts, and -export took the next word, %s, as its "
                            "file name: that option was not read\n",
                            mebo_state.application_title, pstate.export_path);
        else if (pstate.export_path[0])
            mebo_write_text(stderr, "%s: the player does not export carts: %s not written\n",
                         mebo_state.application_title, pstate.export_path);
        else
            std::fprintf(stderr, "%s: the player does not export carts (and -export names no file)\n",
                         mebo_state.application_title);
        return 1;
    }
    // Records kept from before the run (a program that made carts first)
    // go before the run's count of live objects starts.
    cart_release_kept_records();
    mebo_init();
    // The file's folders are settled before the options, as the values
    // config.txt keeps; a folder given for the run is settled after them.
    settle_folders();
    process_arguments(argc, argv, false);
    settle_folders();
    // A window reads and writes pictures at a key (screenshots, labels, the
    // browser's pages): the library opens while the window does.
    if (!cconfig.headless) mebo_png_open_early();
    // The volume that sound returns to is the one read or set, even when no
    // update runs to copy it before the settings are saved.
    if (app.volume == 0) app.volume = cconfig.sound_volume;

    char path[MEBO_PATH_MAX];
    make_appdata_folders();
    if (browser_link.start) browser_link.start();
    if (cconfig.screen_width < 32 || cconfig.screen_height < 32) {
        cconfig.screen_width = 580;
        cconfig.screen_height = 540;
    }
    mebo_set_window_size(cconfig.window_width, cconfig.window_height);
    init_editor_state();
    // The editors' undo copies: a run without a window edits nothing.
    if (!cconfig.headless) create_editor_backups();
    pstate.current_code_tab = 0;
    wcart.cart = mebo_create_vemox_cart();

    mebo_prefix_with_program_path("data.pod", path);
    if (pstate.headless && !app.cart_path[0]) {
        std::fprintf(stderr, "%s: -x needs a cart to run: vemox -x CART\n", mebo_state.application_title);
        return 1;
    }
    if (pstate.headless) {
        mebo_write_text(stdout, "RUNNING: %s\n", app.cart_path);
        mebo_catch_stop_signals();
    }
    if (load_data_pod(path) != 0) {
        // Nothing shows in a window yet: standard error says it; a run
        // without a window says it with its other lines.
        const char *reason = data_pod_failure(path);
        FILE *said = pstate.headless ? stdout : stderr;
        mebo_write_text(said, "couldn't load %s: %s\n", path, reason);
        std::fflush(said);
        mebo_debug_error("couldn't load %s: %s", path, reason);
        return 1;
    }

    mebo_set_window_title("VEMO-X");
    if (!cconfig.headless && get_embedded_cart_title()[0]) mebo_set_window_title(get_embedded_cart_title());
    int width = 128, height = 128;
    if (pstate.tv_frame) {
        width = 144;
        height = 136;
    } else if (app.displays_x >= 2 || app.displays_y >= 2) {
        width = 128 * clamp_displays(app.displays_x);
        height = 128 * clamp_displays(app.displays_y);
    }
    mebo_set_screen(width, height, 8, 0x100);
    apply_resources();
    make_console_pages();

    pitems = 1;
    std::memset(pitem, 0, sizeof pitem);
    pitem[0].cart = mebo_create_vemox_cart();
    if (load_splash_bmp())
        pstate.mode = VEMOX_MODE_SPLASH;
    else
        boot_init();
    make_code_tabs();
    wcart.working_filename[0] = 0;
    // A run that loads a cart by name hashes that one instead.
    if (!pstate.headless) hash_cart(working_cart(), wcart.saved_hash);
    mebo_sound_init(22050, 1);
    cconfig.console_mixer = 1;
    mebo_set_post_mix_func(mix_serial_sound_buffer);
    if (cconfig.headless) tick_sound_start();

    if (pstate.headless) {
        if (load_named_cart() != 0) return 1;
        request_named_cart_run();
    }
    // Standard error has the whole story; the window says it over the boot.
    if (mebo_state.home_unwritable) show_message(mebo_state.home_notice, 6000);
    app.play_src = 2;
    return 0;
}

// A run without a window makes only the carts folder, which its paths resolve
// in: what writes to the others makes them when it first does (cart data,
// cstore, downloads).
void make_appdata_folders() {
    char path[MEBO_PATH_MAX];
    if (cconfig.headless) {
        mebo_mkdir(mebo_prefix_with_appdata_path("carts/", path));
        return;
    }
    for (const char *folder : appdata_folders) mebo_mkdir(mebo_prefix_with_appdata_path(folder, path));
}

const char *named_cart_failure() {
    if (app.cart_path_too_long) return "file name too long";
    return wcart.load_failure ? wcart.load_failure : "could not open file";
}

int load_named_cart() {
    char resolved[MEBO_PATH_MAX];
    mebo_resolve_filename(app.cart_path, resolved);
    if (app.cart_path_too_long || load_working_cart(resolved) != 0) {
        mebo_write_text(stdout, "could not load %s\n%s\n", app.cart_path, named_cart_failure());
        std::fflush(stdout);
        // The log keeps the reason after the run has ended.
        log_load_failure(app.cart_path, named_cart_failure());
        return 1;
    }
    app.cart_loaded = 1;
    return 0;
}

void request_named_cart_run() {
    mount_embedded_carts();  // reload and cstore find data.pod's carts, as after a boot
    pstate.mode = VEMOX_MODE_PROMPT;
    pstate.request = VEMOX_REQUEST_RUN_CART;
}

// Frees what start-up made, so that the log's count of live objects shows
// leaks only. Sound has stopped by now (the framework stops the music first).
static void release_console() {
    mebo_stop_all_sounds();
    if (pstate.L0_cart) lua_close(pstate.L0_cart);
    pstate.L0 = pstate.L0_cart = pstate.L0_command = nullptr;
    vemox_free_code_tabs();
    mebo_destroy_vemox_cart(pitem[0].cart);
    pitem[0].cart = nullptr;
    mebo_destroy_vemox_cart(wcart.cart);
    mebo_destroy_vemox_cart(pstate.boot_cart);
    wcart.cart = pstate.boot_cart = nullptr;
    cart_release_kept_records();
    for (cbitmap *&page : pstate.display_pages) page = mebo_destroy_bitmap(page);
    pstate.draw_page = nullptr;
    pstate.screen_page = mebo_destroy_bitmap(pstate.screen_page);
    pstate.scratch_1x1 = mebo_destroy_bitmap(pstate.scratch_1x1);
    pstate.scratch_8x8 = mebo_destroy_bitmap(pstate.scratch_8x8);
    vemox_free_sprite_scratch();
    free_tv_frame();
    app.video_frame = mebo_destroy_bitmap(app.video_frame);
    release_video();
    destroy_editor_backups();
    replace_data_pod(nullptr);
    mebo_free(app.paste_text);
    app.paste_text = nullptr;
}

int mebo_main_exit() {
    // A run without a window fails when its cart stopped with an error,
    // also one raised in the last pass or by a write its close made.
    if (pstate.headless) end_run_without_window();
    if (pstate.headless && pstate.stopped_by_error) mebo_exit_status = 1;
    save_cdata();
    cdata_wait_writes();  // the last save is whole before the player ends
    vemox_close_listing();
    gpio_close();
    if (app.serial_in) std::fclose(app.serial_in);
    if (app.serial_out) std::fclose(app.serial_out);
    app.serial_in = app.serial_out = nullptr;
    release_console();
    close_cart_blocks();
    tick_sound_stop();
    return mebo_exit();
}
