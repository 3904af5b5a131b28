#pragma once
// The console state record `pstate`. The console machine grows it. The
// working cart's fields (the cart behind console memory, its file name,
// hashes, load errors, cart swaps, data.pod) are the cart layer's record
// wcart, which pstate.work refers to.
#include <cstdint>

#include "cart/working_state.h"
#include "console/button.h"
#include "console/draw_state.h"
#include "console/run_chain.h"
#include "console/serial.h"
#include "framework/once_notice.h"
#include "framework/p_common.h"
#include "framework/shared_word.h"

struct cpod;
struct ctext;
struct cbitmap;
struct lua_State;

constexpr int VEMOX_CODE_TABS = 16;

// Console modes (pstate.mode).
enum { VEMOX_MODE_PROMPT = 0, VEMOX_MODE_RUNNING = 1, VEMOX_MODE_BOOTING = 2, VEMOX_MODE_SPLASH = 3 };
// Pending requests (pstate.request), carried out by the shell's next update.
enum {
    VEMOX_REQUEST_NONE = 0,
    VEMOX_REQUEST_RUN_CART = 1,
    VEMOX_REQUEST_STOP = 2,
    VEMOX_REQUEST_REBOOT = 3,
    VEMOX_REQUEST_RUNTIME_ERROR = 4,
    VEMOX_REQUEST_REBOOT_THEN_RESET = 5,
    VEMOX_REQUEST_RESET_LUA = 6,
};

constexpr int VEMOX_PARAM_SIZE = 1025;  // a parameter of at most 1,024 characters
constexpr int VEMOX_MENU_ITEMS = 6;     // pause-menu items 1-5 are used
constexpr int VEMOX_KEY_QUEUE_SIZE = 256;
constexpr int VEMOX_FPS_HISTORY = 30;
constexpr int VEMOX_PERF_RECORDS = 64;

// The frame-rate governor's record (its skip level is pstate.skip_level).
struct vemox_frame_budget {
    int last_drop_time;             // ms of the last drop from 60 fps
    int cpu_current, cpu_previous;  // 16.16 fractions of a frame's budget
    int fps_history[VEMOX_FPS_HISTORY];  // host frames per second, newest last
    int64_t mark_cycles[3];
    int mark_times[3];
};

// The live script states and their memory charges (console/run): they stay
// with the states, which only their own closing (reset_lua_machine) takes
// back, so a restart of the whole console keeps them as they are.
struct vemox_script_state {
    // The cart's state, a thread of it in which typed commands run (sharing
    // its globals), and the one the next slice resumes.
    lua_State *L0 = nullptr;
    lua_State *L0_cart = nullptr;
    lua_State *L0_command = nullptr;
    int alloc_total;           // bytes charged to the running program
    int64_t alloc_real;        // bytes the program's state really holds
    int64_t escape_floor;      // the charge past which the allocator asks for a collection
};

// The open record of this frame's GPIO stream (console/serial), emptied with
// the stream at every flip and run start.
struct vemox_gpio_stream {
    int gpio_pos0;      // where the open record's data begins
    int gpio_blen_pos;  // where its bit count goes
    int gpio_bpos;      // bits in the open record
    int last_gpio_channel = -1;
};

// The serial channels' state, made by the first "serial" call and kept for
// the program's lifetime. The stream holds records back to back: the
// channel (2 bytes), the number of data bits n (2 bytes, written when the
// record is closed), then (n + 7) / 8 data bytes, least significant bit
// first.
struct vemox_serial_state : vemox_gpio_stream {
    int vemox_serial_inited;
    serial_channel_record serial_channel[SERIAL_CHANNELS];  // in_use 0 until the channel's first use
    uint8_t gpio_out[GPIO_STREAM_SIZE];
};

// What lives as long as the program: a reboot keeps these (the pages,
// paths, settings, performance records, the overlay and the key queue).
struct vemox_program_state : vemox_script_state, vemox_serial_state {
    working_cart_state *work = &wcart;

    // The console's root folder, used to shorten paths in messages; ends
    // with '/' or is empty.
    char root_path[VEMOX_PATH_SIZE];
    char cdata_path[VEMOX_PATH_SIZE];
    char export_path[VEMOX_PATH_SIZE];  // a headless export prints even while running

    cbitmap *display_pages[4];    // made by the shell at start
    cbitmap *draw_page;           // one of display_pages: drawing and 0x6000-0x7FFF
    cbitmap *screen_page;         // the presented picture (console palette indices)
    int draw_display;             // last index given to set_draw_display, unclamped
    int tv_frame;                 // the shell's tv_frame option: one display, framed
    cbitmap *scratch_1x1, *scratch_8x8;
    vemox_cart *boot_cart;

    int ticks;                 // 1/60 s since the cart started
    int shell_ticks;           // what the shell's update added to ticks this tick (0 once the
                               // cart's generated main loop counts its own)
    int headless;
    int reset_pending;         // above 0: load, run and stop do nothing
    int boot_counter;
    int refunds_enabled;       // __refund_cpu__ works only while set
    int skipped_frame_cycles;
    int hold_frame;            // the program holds the frame until its next flip
    int host_framerate_control;  // the governor may follow the host's speed
    int perf_ring[VEMOX_PERF_RECORDS][8];
    int perf_index;
    int overlay;
    int spinner_frames;
    struct {
        int count;
        unsigned char keys[VEMOX_KEY_QUEUE_SIZE];
    } key_queue;        // characters typed for the devkit keyboard

    int64_t vemox_system_cycles;   // cycles charged by console work since the last flip
    int64_t vemox_full_collections;  // full collections noted since start-up

    vemox_button_settings button_settings;
    // Buttons of players 0 and 1 whose key went down on a pass since the
    // last sample: a tap let go before the next tick still presses them once.
    int tapped[2][VEMOX_BUTTONS];
    // The scores and bbsreq hosts' "can not connect" notices, shown once.
    int scoresub_told, bbsreq_told;

    // The paged listing of ls at the prompt (console/commands).
    cfind ls_find;           // the paged listing's folder search
    int ls_state;            // 0 none, 1 folders, 2 switch to files, 3 files
    int ls_budget;           // lines left before "--more--"
};

// What the player keeps for the whole session, across reboots: the state of
// the last run as the shell reads it, the print logs and the web download.
struct vemox_session_state {
    // Run state the runner keeps and the shell reads.
    int resumable;     // a cart started and has not returned
    int single_step;   // the next flip stops the program again
    int cart_has_draw; // the program text holds " _draw"
    int stop_state;    // 0 running, 1 stopped, 2 stopped by the pause menu
    int held_frame;    // the last slice ended with the frame held
    int frame_credit;  // the shell's 16.16 credit of updates
    int draw_ms;       // duration of the last draw
    // The last stop came from a syntax or runtime error or from running out
    // of memory: a run without a window then ends with a failure.
    int stopped_by_error;
    int last_quick_reload;   // ms of the last accepted reset (quick reload key, extcmd)
    // A cart's screenshots and GIFs by kind (console/run_chain): the ms from
    // which the next is carried out, and the notice of requests dropped.
    int cart_save_next[VEMOX_CART_SAVE_KINDS];
    once_notice cart_save_dropped[VEMOX_CART_SAVE_KINDS];
    int extpal_glitch_time;  // ms when the extended-palette glitch ends; 0 not armed
    char ls_filter[1024];    // the argument of the last ls at the prompt
    once_notice printh_file_full;  // a line dropped at a print log file's size bound
    once_notice printh_clip_cut;   // a text cut for the clipboard
    // New cart-data ids the program opened, and the notice that those past
    // the bound are not kept (console/cdata).
    int cdata_new_ids;
    once_notice cdata_new_ids_told;
    // The web download in flight: 0 none, 1 running, -1 a background update
    // check, 2 finished with a usable file, 3 failed. The download worker
    // sets it from its own thread.
    shared_int download_state;
    // Outcome of the last load from the web service (stat 107): 0 none, 6 or
    // 5 loaded, negative a failure. A load() or a fresh start clears it.
    int download_result;

    // The text of the last runtime error (at most 511 characters) and the
    // line of the compiled program whose call raised it (0: none running).
    char vemox_error_string[512];
    int vemox_error_line;
    // The camera of the program that stopped last, for continue_program.
    int cam_x0, cam_y0;
    // The run chain: the carts the player can go back to, the top entry
    // last (0 = empty).
    run_chain_entry run_chain_item[RUN_CHAIN_SIZE];
    int run_chain_items;
};

// What a reboot starts over: the working cart's file on, memory,
// registers, buttons, parameters, menu items, cart data and the governor.
struct vemox_machine_state {
    int mode;     // VEMOX_MODE_PROMPT, ...
    int request;  // pending request, VEMOX_REQUEST_RUN_CART, ...
    // The pending request, or the restart pending, is the running cart's
    // own (load, run, extcmd): the run it starts goes on with the cart's
    // write allowance. Any other run is one the user started, and starts
    // the allowance over.
    int request_by_cart;

    // The console's current folder, below the root; ends with '/' or is
    // empty.
    char current_path[VEMOX_PATH_SIZE];

    // The console's 64 KiB of memory. Addresses 0x0000-0x42FF stand for
    // the cart behind it (work->cart); the rest is the console's own.
    unsigned char ram[0x10000];

    // ---- Drawing, memory registers and presentation (console/mem, gfx,
    // sprite, map, draw_text, present) ----
    vemox_draw_state draw_state;  // registers 0x5F00-0x5F3F, 0x5F5E
    // Audio effect registers 0x5F40-0x5F43: the low nibbles, then the high
    // ones. The mixer reads them on the audio thread: access them only
    // through std::atomic_ref.
    int audio_fx[8];
    // Cart data words 0x5E00-0x5EFF and their dirty flag.
    int cdata_words[64];
    int cdata_dirty;

    // The 16 code tabs (made by vemox_init_code_tabs) and the current one.
    ctext *code_tab[VEMOX_CODE_TABS];
    int current_code_tab;

    // Run state that the cart API reads and sets.
    int running;        // 1: the program started last is the cart
    int target_fps;
    int fps_setting;    // the frame rate the cart asked for
    int skip_level;     // the governor's frame-skip level, 0-5
    int token_overhead; // 12 bytes per token of the cart program
    char param_str[VEMOX_PARAM_SIZE];
    char pending_param[VEMOX_PARAM_SIZE];
    char cart_id[VEMOX_PATH_SIZE];
    char run_hash[VEMOX_HASH_SIZE];
    char menu_labels[VEMOX_MENU_ITEMS][64];
    unsigned char menu_selected[VEMOX_MENU_ITEMS];
    int music_mask;     // channels the song reserves against sfx
    int mouse_change_bits;
    int devkit_message_shown;

    vemox_buttons buttons;

    // ---- The runner, slices and the shell's clock (console/run, slice) ----
    int view;                  // editor view; always 0 in the player
    int mainloop_kind;         // 0 none, 1 the cart's own _mainloop, 2 the generated loop
    int compiling;             // a chunk is being compiled: its arrays cost nothing
    int alloc_escape;          // the allocator passed its soft limit: collect and retry
    int real_memory_exceeded;  // a block was refused (hard limit or host): out of memory
    int no_traceback;          // the next error report prints no traceback
    vemox_frame_budget frame_budget;
    char path_below_root[VEMOX_PATH_SIZE];
    char cdata_id[65];         // the open cart data's id; empty for none
    int cdata_unkept;          // the open id is a new one past the bound: never written
    int cdata_last_save;       // ms of the last autosave

    // ---- Prompt commands (console/commands) ----
    int overwrite_pending;   // save asked "overwrite? [y/n]"
};

// The console's state, its fields grouped by lifetime; code reads them all
// as pstate.NAME.
struct vemox_state : vemox_program_state, vemox_session_state, vemox_machine_state {};

extern vemox_state pstate;

// A reboot's reset of the console state: every field of vemox_machine_state
// starts over; the program's and the session's stay.
void vemox_reset_machine_state();
