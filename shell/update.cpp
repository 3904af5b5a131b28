// The shell's update: carries out the console's requests, keeps the
// console's clock with a frame credit, runs the ticks and handles the keys
// that belong to the application.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "cart/cart.h"
#include "cart/save.h"
#include "console/button.h"
#include "console/commands.h"
#include "console/mem.h"
#include "console/print.h"
#include "console/report.h"
#include "console/run.h"
#include "console/runtime_error.h"
#include "console/serial.h"
#include "console/shell_link.h"
#include "console/script_services.h"
#include "console/slice.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/ctext.h"
#include "framework/glyph_escape.h"
#include "framework/keys0.h"
#include "framework/math.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/mouse0.h"
#include "framework/sdl2.h"
#include "lua/lcut.h"
#include "lua/lguard.h"
#include "shell/app_state.h"
#include "shell/boot.h"
#include "shell/keyconfig.h"
#include "shell/pause_menu.h"
#include "shell/prompt.h"
#include "shell/record.h"
#include "shell/saver.h"
#include "shell/shell.h"
#include "shell/tick_sound.h"
#include "sound/audio.h"

namespace {

constexpr int ONE_TICK = 0x10000;
constexpr int64_t CLOCK_OFFSET = 72000000;
constexpr int64_t MAX_STEP_MS = 32000;
constexpr int QUICK_RELOAD_MS = 500;

int64_t last_t = 0;
int frames_skipped_in_sequence = 0;
int moved_mouse_mx = 0, moved_mouse_my = 0;
int frame_flipper = 0, deductible_flipper = 0;
int dklmx = -1, dklmy = -1, dklmb = -1;

bool key_new(int scancode) { return mebo_get_key_state(scancode) == MEBO_KEY_NEW; }
bool went_down(int scancode) { return mebo_key_went_down(scancode) != 0; }
// A Ctrl hotkey: its key went down this pass with Ctrl held, however soon
// Ctrl was let go (a quick chord is over before the keyboard is read again).
bool went_down_with_ctrl(int scancode) { return went_down(scancode) && mebo_key_went_down_with_control(scancode); }
bool menu_open() { return app.pause_menu.page != 0; }

void close_pause_menu() {
    if (menu_open()) pstate.key_queue.count = 0;
    app.pause_menu.page = 0;
}

void toggle_mute() {
    if (cconfig.sound_volume != 0) {
        cconfig.sound_volume = 0;
        show_message("sound off (ctrl-m)", 1000);
    } else {
        cconfig.sound_volume = app.volume ? app.volume : 256;
        show_message("sound on (ctrl-m)", 1000);
    }
    mebo_sound_sync_settings();
}

void carry_out_request() {
    for (int &injected : pstate.buttons.injected) injected = -1;
    if (pstate.request == VEMOX_REQUEST_NONE) return;
    pstate.reset_pending = 0;
    if (pstate.request == VEMOX_REQUEST_RUN_CART) run_cart();
    if (pstate.request == VEMOX_REQUEST_STOP) suspend_program();
    if (pstate.request == VEMOX_REQUEST_REBOOT) reboot_machine();
    report_pending_runtime_error();
    if (pstate.request == VEMOX_REQUEST_REBOOT_THEN_RESET) reboot_machine();
    if (pstate.request == VEMOX_REQUEST_RESET_LUA) reset_lua_machine();
    pstate.request = VEMOX_REQUEST_NONE;
    pstate.request_by_cart = 0;
}

// Ticks a second: the pause menu ticks at 30.
int tick_rate() { return mebo_state.paused || menu_open() ? 30 : pstate.target_fps; }

// Adds the time since the last pass at the tick rate, in 16.16 ticks.
void advance_frame_credit() {
    int64_t now = mebo_get_time() + CLOCK_OFFSET;
    int rate = tick_rate();
    int64_t dt = std::min(now - last_t, MAX_STEP_MS);
    int64_t credit = pstate.frame_credit + rate * ((dt * 65536) / 1000);
    last_t = now;
    if (pstate.button_settings.glitch_test || app.one_tick_per_pass) credit = ONE_TICK;
    credit = std::max<int64_t>(credit, 0);
    credit = std::min<int64_t>(credit, pstate.target_fps == 60 ? 0x20000 : 0x1FFFF);
    pstate.frame_credit = static_cast<int>(credit);
}

void glitch_test_step() {
    if (!pstate.button_settings.glitch_test || pstate.mode != VEMOX_MODE_RUNNING) return;
    if (++pstate.button_settings.glitch_test == 12) pstate.reset_pending = 1;
    if (pstate.request == VEMOX_REQUEST_RUN_CART) {
        save_png_screenshot(pstate.screen_page, 0);
        pstate.button_settings.glitch_test = 1;
        if (++app.glitch_shots == 48) {
            mebo_quit = 1;
            mebo_exit_status = 0;
        }
    }
}

void menu_tick() {
    update_buttons();
    if (app.pause_menu.page == 2) {
        keyconfig_update();
    } else if (app.pause_menu.page == 3) {
        if (button_pressed(6, 0)) {
            close_pause_menu();
            block_buttons();
        }
    } else {
        process_running_keypresses();
        process_paused_keypresses();
    }
    pstate.frame_credit -= ONE_TICK;
    record_video_frame(app.video_frame);
    tick_sound_mix(tick_rate());
}

void devkit_mouse() {
    int x, y, buttons;
    mebo_get_mouse(&x, &y, &buttons);
    if (dklmx != -1) {
        if (x != dklmx) pstate.mouse_change_bits |= 1;
        if (y != dklmy) pstate.mouse_change_bits |= 2;
        if (buttons != dklmb) pstate.mouse_change_bits |= 4;
    }
    dklmx = x;
    dklmy = y;
    dklmb = buttons;
}

// A run without a window is expected to give the same result on every host:
// once the host-time guard has ended a slice it no longer does, and standard
// error says so once a run, with the frame.
void say_the_host_guard_ended_the_slice() {
    if (!pstate.headless || vx_guard.ended_after_us == 0 || app.host_guard_said) return;
    app.host_guard_said = 1;
    std::fprintf(stderr,
                 "%s: frame %lld: the host-time guard ended the cart's slice after %lld ms of processor time: "
                 "from here on the run's result depends on this host's speed\n",
                 mebo_state.application_title, app.frames, (long long)(vx_guard.ended_after_us / 1000));
}

void cart_tick() {
    deductible_flipper++;
    if (deductible_flipper % 2 == 0)
        wcart.cart_swap_cooldown = wcart.cart_swap_cooldown > 0 ? std::min(wcart.cart_swap_cooldown, 31) - 1 : 0;
    process_running_keypresses();
    devkit_mouse();
    pstate.shell_ticks = 0;
    if (!pstate.running || pstate.mainloop_kind <= 1) {
        update_buttons();
        if (pstate.running) pstate.shell_ticks = pstate.target_fps == 30 ? 2 : 1;
        pstate.ticks += pstate.shell_ticks;
        update_paused_menu();
        record_resource_data();
    }
    if (pstate.reset_pending <= 2) {
        app.in_slice = 1;
        run_slice();
        app.in_slice = 0;
        say_the_host_guard_ended_the_slice();
        if (pstate.hold_frame) {
            pstate.held_frame = 1;
            if (pstate.running && pstate.mainloop_kind == 2 && get_cpu_cycles_since_flip(0) > 0x200000) {
                read_buttons();
                update_paused_menu();
                record_resource_data();
            }
        }
    }
}

void video_frames_of_tick(bool paused_before) {
    bool paused_now = mebo_state.paused || menu_open();
    int frames = 0;
    if (paused_now && !paused_before)
        frames = 1;
    else if (pstate.target_fps == 30)
        frames = 1;
    else if (pstate.target_fps == 60)
        frames = frame_flipper == 0 ? 1 : 0;
    else if (pstate.target_fps == 15)
        frames = 2;
    for (int i = 0; i < frames; i++) record_video_frame(app.video_frame);
}

void run_ticks() {
    while (pstate.frame_credit > 0xFFFF) {
        bool paused_before = mebo_state.paused || menu_open();
        bool cart_ran = true;
        if (pstate.mode != VEMOX_MODE_RUNNING) {
            update_buttons();
            if (pstate.overlay == 1) keyconfig_update();
            if (pstate.overlay == 2) shell_browser_update();
            wcart.busy_ticks = 0;
        } else if (pstate.download_state > 0) {
            update_buttons();
            shell_browser_download_step();
            if (wcart.busy_ticks > 10) wcart.busy_ticks--;
        } else if (wcart.busy_ticks > 0) {
            wcart.busy_ticks--;
            cart_ran = false;
            // Without a window nobody sees the cart held: in a run paced by
            // the clock (-x) the hold's ticks pass at once, so that a cart
            // that writes files in several slices is not held for seconds
            // its clock never sees. vxrun, one tick a pass, spends one of
            // its frames on each held tick, as a window spends its time.
            if (pstate.headless && !app.one_tick_per_pass) pstate.frame_credit += ONE_TICK;
        } else {
            cart_tick();
        }
        if (cart_ran) {
            if (pstate.mode == VEMOX_MODE_BOOTING) move_boot();
            if (pstate.mode == VEMOX_MODE_SPLASH) move_splash();
        }
        update_reset_glitch();
        pstate.frame_credit -= ONE_TICK;
        pstate.boot_counter++;
        pstate.spinner_frames++;
        frame_flipper ^= 1;
        video_frames_of_tick(paused_before);
        tick_sound_mix(tick_rate());
    }
}

void decide_draw_skip() {
    int mx, my;
    mebo_get_mouse(&mx, &my, nullptr);
    bool moved = mx != moved_mouse_mx || my != moved_mouse_my;
    moved_mouse_mx = mx;
    moved_mouse_my = my;
    bool drawn = pstate.frame_credit > 0xFFFF || (moved && mebo_get_key_state(MEBO_SCANCODE_LSHIFT) == MEBO_KEY_UP &&
                                               pstate.mode != VEMOX_MODE_RUNNING && pstate.frame_credit > 0x7FFF);
    if (drawn) {
        frames_skipped_in_sequence = 0;
        return;
    }
    pstate.perf_ring[pstate.perf_index][4]++;
    int sleep = mebo_is_app_active() ? cconfig.foreground_sleep_ms : cconfig.background_sleep_ms;
    int limit = sleep <= 0 ? 10000 : 100 / std::min(sleep, 50);
    if (frames_skipped_in_sequence < limit) mebo_skip_frame();
    frames_skipped_in_sequence++;
}

// The stopped console, after an error or the cart's end: a cart mended in
// another program restarts from there as it does while it runs.
bool at_stopped_prompt() {
    return pstate.mode == VEMOX_MODE_PROMPT && pstate.view == 0 && pstate.overlay == 0 &&
           pstate.request == VEMOX_REQUEST_NONE;
}

// The hotkeys of a cart: performance overlay, and quick reload also once it
// stopped.
void cart_hotkeys() {
    bool running = pstate.mode == VEMOX_MODE_RUNNING;
    if (!running && !at_stopped_prompt()) return;
    if (running && (went_down_with_ctrl(MEBO_SCANCODE_O) || went_down_with_ctrl(MEBO_SCANCODE_P))) {
        app.perf_overlay = !app.perf_overlay;
        block_buttons();
    }
    if (went_down_with_ctrl(MEBO_SCANCODE_R) && !pstate.reset_pending &&
        mebo_get_time() - pstate.last_quick_reload > QUICK_RELOAD_MS) {
        do_quick_load();
        pstate.reset_pending = 1;
        pstate.last_quick_reload = mebo_get_time();
        while (mebo_keypressed()) mebo_readkey();
        block_buttons();
    }
}

// Every hotkey acts on the pass its key goes down: never on a repeat of a
// held key, nor again after a save that made the pass long.
void hotkeys() {
    cart_hotkeys();
    int action = 0;
    if (app.allow_function_keys)
        for (int i = 0; i < 5; i++)
            if (went_down(MEBO_SCANCODE_F6 + i) || went_down(MEBO_SCANCODE_F1 + i)) action = i + 1;
    for (int i = 0; i < 4; i++)
        if (went_down_with_ctrl(MEBO_SCANCODE_6 + i)) action = i + 1;
    if (went_down_with_ctrl(MEBO_SCANCODE_0) || mebo_get_key_state(MEBO_VKEY_ALT) != MEBO_KEY_UP) action = 0;
    if (action == 1) {
        if (save_png_screenshot(pstate.screen_page, 0) == 0)
            show_message("saved screenshot to desktop", 1000);
        else
            show_message(picture_not_saved_text("** failed to save screenshot"), 1500);
    } else if (action == 3) {
        reset_video();
        show_message(video_recording_on() ? "set video starting point" : gif_not_saved_text(GIF_RECORDING_OFF), 1000);
    } else if (action == 4) {
        int result = save_gif(0);
        if (result == 0)
            show_message_2("saved %d second gif to desktop", 1500, get_current_gif_len() + 1, 0);
        else
            show_message(gif_not_saved_text(result), 1500);
        if (app.gif_reset_mode == 1) reset_video();
    }
}

void audio_hold() {
    if (pstate.mode != VEMOX_MODE_RUNNING || !pstate.running) return;
    int v = vemox_peek(&pstate, wcart.cart, 0x5F2F);
    if ((!menu_open() && v == 1) || (menu_open() && v != 2))
        mebo_state.audio_pause = 1;
    else if (mebo_state.audio_pause >= 1 && mebo_state.audio_pause <= 4)
        mebo_state.audio_pause++;
    else
        mebo_state.audio_pause = 0;
}

void joystick_messages() {
    if (pstate.mode == VEMOX_MODE_PROMPT || pstate.mode == VEMOX_MODE_RUNNING) {
        char text[64];
        if (mebo_state.controller_added) {
            std::snprintf(text, sizeof text, "joystick %d connected", mebo_state.controller_added & 0xFF);
            show_message(text, 1000);
        }
        if (mebo_state.controller_removed) {
            std::snprintf(text, sizeof text, "joystick %d disconnected", mebo_state.controller_removed & 0xFF);
            show_message(text, 1000);
        }
    }
    mebo_state.controller_added = mebo_state.controller_removed = 0;
}

void update_punycode_encoding() {
    for (ctext *tab : pstate.code_tab)
        if (tab) tab->case_flag = 0;
}

}  // namespace

void report_pending_runtime_error() {
    if (pstate.request != VEMOX_REQUEST_RUNTIME_ERROR) return;
    pstate.request = VEMOX_REQUEST_NONE;
    suspend_program();
    reset_lua_machine();
    pstate.stopped_by_error = 1;
    vemo_print("");
    print_runtime_error_position(pstate.vemox_error_line);
    error_report_line(pstate.vemox_error_string, 6, pstate.running != 0);
}

void end_run_without_window() {
    // Its state closes after: a failure told then would go untold.
    if (pstate.L0_cart) lua_cut_close(pstate.L0_cart);
    report_pending_runtime_error();
}

void process_running_keypresses() {
    while (mebo_keypressed()) {
        // Ctrl as it was when the key went down: the queue may be read
        // passes after a quick Ctrl+V was let go.
        int mods = 0;
        int c = mebo_readkey_mods(&mods);
        auto &queue = pstate.key_queue;
        if (!(mods & MEBO_MOD_CONTROL)) {
            if (menu_open() || queue.count >= VEMOX_KEY_QUEUE_SIZE) continue;
            if (c >= 'A' && c <= 'Z') c += 63;
            if (c == 127) c = 8;
            if (c > 153) continue;
            queue.keys[queue.count++] = static_cast<unsigned char>(c);
            continue;
        }
        if (c == 'v') {
            if (char *clip = mebo_get_clipboard_text()) {
                if (clip[0]) {
                    mebo_free(app.paste_text);
                    app.paste_text = convert_escaped_to_glyphs(clip, nullptr);
                    block_buttons();
                }
                mebo_free(clip);
            }
        }
        if (c >= 'a' && c <= 'z' && queue.count < VEMOX_KEY_QUEUE_SIZE) queue.keys[queue.count++] = static_cast<unsigned char>(c + 95);
    }
}

void update_reset_glitch() {
    if (pstate.reset_pending == 0) return;
    pstate.reset_pending++;
    if (pstate.reset_pending > (pstate.target_fps == 60 ? 12 : 6)) {
        pstate.reset_pending = 0;
        pstate.request = VEMOX_REQUEST_RUN_CART;
        std::snprintf(pstate.pending_param, sizeof pstate.pending_param, "%s", pstate.param_str);
        return;
    }
    if (pstate.reset_pending != 2) return;
    vemox_state *ps = &pstate;
    vemox_cart *cart = wcart.cart;
    auto random = [](int n) { return static_cast<int>(mebo_random(static_cast<uint32_t>(n))); };
    int kept = vemox_peek(ps, cart, 0x5F2E);
    if (random(8) == 0) pstate.draw_state.screen_mode = random(4);
    for (int i = 0; i < 4; i++) vemox_poke(ps, cart, 0x5F40, random(256));
    if (random(4) == 0) vemox_poke(ps, cart, 0x5F5E, random(16) | 0xF0);
    random(3);
    random(10);
    int pokes = pstate.button_settings.glitch_test ? 20 * app.glitch_shots : 40;
    for (int i = 0; i < pokes; i++) {
        int value = random(256);
        vemox_poke(ps, cart, random(0x3000), value);
    }
    for (int i = 0; i < 2; i++) {
        int value = random(140);
        vemox_poke(ps, cart, 0x5F00 + random(32), value);
    }
    if (random(4) == 0)
        for (int a = 0x5F31; a <= 0x5F33; a++) vemox_poke(ps, cart, a, random(256));
    int k = pstate.button_settings.glitch_test ? app.glitch_shots : 2;
    for (int i = 0; i < k; i++) {
        int a = random(0x2800) + 0x400, len = random(0x400), b = random(0x800), c = random(0x800);
        vemox_memcpy(ps, cart, a, a + b - c, len);
        len = random(0x400);
        int s = random(0x2C00), d = random(0x2C00);
        vemox_memcpy(ps, cart, d, s, len);
    }
    for (int i = 0; i < k; i++) {
        int a = random(0x2E00), len = random(0x200), value = random(256);
        vemox_memset(ps, cart, a, value, len);
    }
    vemox_poke(ps, cart, 0x5F2E, kept);
}

void mebo_main_update() {
    app.frames++;
    saver_reap();
    tick_sound_begin_pass();
    handle_dropped_file();
    update_punycode_encoding();
    if (cconfig.sound_volume != 0) app.volume = cconfig.sound_volume;
    // The music volume stays the user's (config.txt or -music_volume): it
    // is saved as it stands, like the sound volume.
    mebo_sound_sync_settings();
    glitch_test_step();
    if (went_down_with_ctrl(MEBO_SCANCODE_M)) toggle_mute();
    note_button_taps();

    carry_out_request();
    bool controls_page_before = app.pause_menu.page == 3;  // not the press that opened it
    if (pstate.mode != VEMOX_MODE_RUNNING) {
        mebo_state.paused = 0;
        close_pause_menu();
        pstate.target_fps = 30;
    }
    advance_frame_credit();
    if (mebo_state.paused || menu_open()) {
        if (pstate.frame_credit > 0xFFFF) menu_tick();
    } else {
        decide_draw_skip();
        run_ticks();
    }
    // The prompt shows once no request is pending (the boot's hand-over
    // leaves the prompt mode with a run requested). Its keys act only on a
    // press that began while it showed: a button held from before waits for
    // its release, so the key that started a game never ends the player.
    bool prompt = pstate.mode == VEMOX_MODE_PROMPT && pstate.view == 0 && pstate.request == VEMOX_REQUEST_NONE;
    if (prompt && !app.prompt_showing) block_buttons();
    app.prompt_showing = prompt;
    if (prompt) process_immediate_mode_keypresses();
    if (pstate.mode == VEMOX_MODE_PROMPT && pstate.view == 0) {
        for (int i = 0; i < 2; i++)
            if (pstate.ls_state != 0 && pstate.ls_budget > 0) vemox_list_files();
    }
    if (pstate.mode == VEMOX_MODE_RUNNING && pstate.view == 0) {
        // The controls page closes on the pass the pause key goes down, as
        // for Esc: a tap between two menu ticks is not lost.
        if (controls_page_before && app.pause_menu.page == 3 && button_key_went_down(VEMOX_BUTTON_PAUSE, 0)) {
            close_pause_menu();
            block_buttons();
        }
        if (app.pause_menu.page == 2 && key_new(MEBO_SCANCODE_ESCAPE)) keyconfig_close();
        if (key_new(MEBO_SCANCODE_ESCAPE) && menu_open()) {
            close_pause_menu();
            pstate.key_queue.count = 0;
            block_mebokey[MEBO_SCANCODE_ESCAPE] = 1;
        }
    }
    hotkeys();
    if (wcart.busy_ticks == 0 && pstate.download_state == 0 && wcart.cart_swap_cooldown == 0)
        pstate.spinner_frames = 0;
    audio_hold();
    joystick_messages();
    if (app.serial_out) std::fflush(app.serial_out);
    std::fflush(stdout);
}
