// The program runner.
#include "console/host_work.h"
#include "console/run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "cart/cart.h"
#include "cart/image.h"
#include "cart/working.h"
#include "console/api.h"
#include "console/browser_link.h"
#include "console/button.h"
#include "console/cdata.h"
#include "console/chunks.h"
#include "console/commands.h"
#include "console/find_tab_line.h"
#include "console/gpio.h"
#include "console/include.h"
#include "console/mem.h"
#include "console/present.h"
#include "console/print.h"
#include "console/report.h"
#include "console/run_chain.h"
#include "console/script_services.h"
#include "console/serial.h"
#include "console/state.h"
#include "console/tabs.h"
#include "framework/disk.h"
#include "framework/gfx.h"
#include "framework/host_buffer.h"
#include "framework/keys0.h"
#include "framework/mebo.h"
#include "framework/mem.h"
#include "framework/png_library.h"
#include "framework/replace_file.h"
#include "framework/sdl2.h"
#include "framework/write_allowance.h"
#include "lua/lauxlib.h"
#include "lua/lcpu.h"
#include "lua/lgc.h"
#include "lua/lglobals.h"
#include "lua/lguard.h"
#include "lua/lparser.h"
#include "lua/lrandom.h"
#include "lua/lua.h"
#include "lua/pre.h"
#include "lua/token.h"
#include "sound/audio.h"
#include "sound/playback.h"

vemox_block_source vemox_blocks = {mebo_realloc, mebo_free};

namespace {

// Above this charge (over the code overhead) the allocator asks the slice to
// collect and check the limit.
constexpr int64_t SOFT_LIMIT = 0x200000;
// What the cart allocates before the soft limit asks for another collection.
constexpr int64_t COLLECTION_SHARE = SOFT_LIMIT / 16;
constexpr int TOKEN_COST = 12;  // bytes of memory charged per token

// Charge and real size of a block, in front of it; 16 bytes keep the block
// aligned.
struct block_header {
    int64_t charge;
    int64_t size;
};
static_assert(sizeof(block_header) == 16, "the block header keeps alignment");

// The text compiled: the header chunk, the program and the main-loop chunk.
// Grown as needed, so that nothing of a long program is cut.
std::string lua_code;

int64_t charge_for_new_block(size_t kind, int64_t size) {
    switch (kind) {
        case 0: return pstate.compiling ? 0 : size / 2;
        case 1: case 3: case 5: case 6: return size / 2;
        case 2: return 0;
        case 4: return size - 8;
        default: return kind < 20 ? 32 : 0;
    }
}

// The hard limit: the charge over the code overhead, or the real bytes the
// state would hold, pass it. A block that does not grow is never refused, so
// the collector, which only frees and shrinks, cannot be.
bool over_hard_limit(int64_t growth) {
    if (growth <= 0) return false;
    return pstate.alloc_total - pstate.token_overhead > VEMOX_HARD_MEMORY_LIMIT ||
           pstate.alloc_real + growth > VEMOX_HARD_MEMORY_LIMIT;
}

// A block the hard limit refuses: said on the console, and the slice stops
// the cart out of memory.
void refuse_block(int64_t growth, size_t new_size) {
    if (pstate.alloc_real + growth > VEMOX_HARD_MEMORY_LIMIT) pstate.real_memory_exceeded = 1;
    vemo_print_col("host allocation error", 6);
    char line[64];
    std::snprintf(line, sizeof line, "%dmb + %dk\n", static_cast<int>(pstate.alloc_total / 0x100000),
                  static_cast<int>(new_size >> 10));
    vemo_print_col(line, 6);
    pstate.no_traceback = 1;
    pstate.alloc_escape = 1;
    lua_cpu_superyield();
}

// The cart runs with its collector stopped, so the bytes at the limit may be
// mostly garbage: before a block is refused, collect fully (an emergency
// collection: no stack is moved) so that the one retry sees only live bytes.
bool collect_for_retry() {
    static bool collecting = false;
    if (!pstate.L0_cart || collecting) return false;
    collecting = true;
    int64_t swept = pstate.alloc_real;
    luaC_fullgc(pstate.L0_cart, 1);
    vemox_note_full_collection();
    vemox_charge_collection(swept);
    collecting = false;
    return true;
}

// A block from the block source, charged; null (nothing changed) when the
// hard limit or the host refuses it.
void *take_block(block_header *header, size_t old_size, size_t new_size, int64_t growth) {
    if (over_hard_limit(growth)) return nullptr;
    if (new_size > static_cast<size_t>(MEBO_MAX_BLOCK) - sizeof(block_header)) return nullptr;
    int size = static_cast<int>(new_size + sizeof(block_header));
    int64_t charge;
    if (header) {
        int64_t old_charge = header->charge;
        int64_t old_real = header->size;
        charge = old_charge == 0                                        ? 0
                 : old_charge == static_cast<int64_t>(old_size / 2) ? static_cast<int64_t>(new_size / 2)
                                                                    : static_cast<int64_t>(new_size);
        block_header *grown = static_cast<block_header *>(vemox_blocks.resize(header, size));
        if (!grown) return nullptr;  // the old block stands, charges unchanged
        pstate.alloc_total += charge - old_charge;
        pstate.alloc_real += static_cast<int64_t>(new_size) - old_real;
        header = grown;
    } else {
        header = static_cast<block_header *>(vemox_blocks.resize(nullptr, size));
        if (!header) return nullptr;
        charge = charge_for_new_block(old_size, static_cast<int64_t>(new_size));
        pstate.alloc_total += charge;
        pstate.alloc_real += static_cast<int64_t>(new_size);
    }
    header->charge = charge;
    header->size = static_cast<int64_t>(new_size);
    return header + 1;
}

void continue_cart(int single_step) {
    pstate.L0 = pstate.L0_cart;
    mebo_state.audio_pause = 0;
    pstate.running = 1;
    pstate.mode = VEMOX_MODE_RUNNING;
    block_buttons();
    pstate.single_step = single_step;
}

// "resume" and the single-step commands continue the stopped cart.
bool resume_command(const char *text) {
    bool resume = !std::strcmp(text, "resume") || !std::strcmp(text, "resume()") || !std::strcmp(text, "r");
    bool step = !std::strcmp(text, ".") || (!text[0] && pstate.single_step);
    if (!resume && !step) return false;
    if (pstate.L0_cart && pstate.resumable)
        continue_cart(step ? 1 : 0);
    else
        vemo_print_col("nothing to resume", 6);
    return true;
}

// Typed prompt words become calls: "ls" is ls(), "cd games" is cd("games").
void apply_command_words(const char *text) {
    size_t text_length = std::strlen(text);
    for (int i = 0; short_command[i][0]; i++) {
        const char *name = short_command[i];
        size_t n = std::strlen(name);
        if (!std::strcmp(text, name)) lua_code = std::string(header_chunk) + " " + name + "()";
        if (text_length >= n + 2 && !std::strncmp(text, name, n) && text[n] == ' ' && text[n + 1] != '"')
            lua_code = std::string(header_chunk) + " " + name + "(\"" + (text + n + 1) + "\")";
    }
}

// A cart started again (a quick reload, a reset, a cart's run or load)
// that cannot run says why on a cleared page from its top, as at start, not
// over its last frame from its cursor.
void clear_for_start_failure(int is_command) {
    if (is_command || pstate.request != VEMOX_REQUEST_RUN_CART || pstate.mode == VEMOX_MODE_BOOTING) return;
    reset_runtime_state();
    if (pstate.draw_page) mebo_clear_bitmap(pstate.draw_page);
    pstate.draw_state.cursor_x = pstate.draw_state.cursor_y = 0;
}

// A program that cannot run in a run without a window ends that run.
void fail_program() {
    pstate.stopped_by_error = 1;
    if (pstate.headless) mebo_quit = 1;
}

// A program that cannot start, for a syntax error or a refused #include:
// its report goes from the top of a cleared page when a cart starts again,
// each line told as a cart's errors are (standard error and the log too),
// and a cart ends at the stopped console, as after a runtime error, even
// when the boot sequence started it.
void begin_start_report(int is_command) {
    clear_for_start_failure(is_command);
    pstate.draw_state.pen = 6;
}

void end_start_report(int is_command) {
    pstate.stop_state = 1;
    if (!is_command) pstate.mode = VEMOX_MODE_PROMPT;
    fail_program();
}

void report_refused_include(int is_command) {
    begin_start_report(is_command);
    error_report_line(VEMOX_INCLUDE_REFUSED, 6, !is_command);
    end_start_report(is_command);
}

void report_syntax_error(int is_command, const char *flattened) {
    begin_start_report(is_command);
    int line = 0;
    const char *offending = nullptr;
    if (!is_command) {
        int tab = 0;
        line = find_tab_line(vemox_last_line_number, &tab);
        if (line > 0) navigate_to_error_line(line, tab);
        if (line != 0) {
            char heading[64];
            std::snprintf(heading, sizeof heading, "syntax error line %d (tab %d)", line, tab);
            error_report_line(heading, 14, !is_command);
            offending = get_nth_line_ex(flattened, vemox_last_line_number - 2, 1);
            error_report_line(offending, 7, !is_command);
        } else {
            error_report_line("syntax error", 14, !is_command);
        }
    } else {
        error_report_line("syntax error", 14, !is_command);
    }
    const char *message = lua_tostring(pstate.L0, -1);
    const char *text = extract_syntax_error(message ? message : "", !is_command && line == 0);
    if (text) {
        if (offending && !std::strcmp(text, "unexpected symbol near 'end'") && !std::strstr(offending, "end"))
            text = "unexpected end of line";
        error_report_line(text, 6, !is_command);
    }
    lua_settop(pstate.L0, 0);
    end_start_report(is_command);
}

}  // namespace

void *vemox_lua_alloc(void *, void *block, size_t old_size, size_t new_size) {
    block_header *header = block ? static_cast<block_header *>(block) - 1 : nullptr;
    if (new_size == 0) {
        if (header) {
            pstate.alloc_total -= header->charge;
            pstate.alloc_real -= header->size;
            vemox_blocks.release(header);
        }
        return nullptr;
    }
    if (pstate.alloc_total - pstate.token_overhead > SOFT_LIMIT && pstate.alloc_total >= pstate.escape_floor) {
        pstate.alloc_escape = 1;
        lua_cpu_superyield();
    }
    int64_t growth = static_cast<int64_t>(new_size) - (header ? header->size : 0);
    void *got = take_block(header, old_size, new_size, growth);
    if (!got && collect_for_retry()) got = take_block(header, old_size, new_size, growth);
    if (!got && over_hard_limit(growth)) {
        refuse_block(growth, new_size);
    } else if (!got) {
        // The host had no block to give below the limit: the cart stops as
        // on any memory it cannot have.
        pstate.real_memory_exceeded = 1;
    }
    return got;
}

// Blocks that an operation will take, asked before it builds anything: no
// block's charge passes its real size, so the real bytes decide, as they
// would for the last of the blocks taken.
bool vemox_lua_refuses(lua_State *L, size_t bytes) {
    if (lua_getallocf(L, nullptr) != vemox_lua_alloc) return false;
    int64_t growth = static_cast<int64_t>(std::min<size_t>(bytes, INT64_MAX));
    if (!over_hard_limit(growth) || (collect_for_retry() && !over_hard_limit(growth))) return false;
    refuse_block(growth, bytes);
    return true;
}

void vemox_note_full_collection() {
    pstate.vemox_full_collections++;
    pstate.escape_floor = pstate.alloc_total + COLLECTION_SHARE;
}

void vemox_charge_collection(int64_t bytes_swept) {
    spend_cpu(static_cast<int>(std::min<int64_t>(bytes_swept / LUA_BYTES_PER_UNIT, INT32_MAX)));
}

void reset_lua_machine() {
    if (pstate.L0_cart) lua_close(pstate.L0_cart);
    pstate.escape_floor = 0;
    pstate.L0_cart = pstate.L0 = pstate.L0_command = nullptr;
    pstate.real_memory_exceeded = 0;
    pstate.resumable = 0;  // a fresh state holds nothing to continue
    pstate.L0_cart = lua_newstate(vemox_lua_alloc, nullptr);
    if (!pstate.L0_cart) return;
    pstate.L0 = pstate.L0_cart;
    pstate.L0_command = lua_newthread(pstate.L0_cart);
    luaL_ref(pstate.L0_cart, LUA_REGISTRYINDEX);  // keeps the command thread alive
    add_c_functions(pstate.L0_command);
}

// The cart functions that may read a picture: a picture cart's file
// (reload, load, cstore into one, info comparing the working cart with its
// file). A program whose code calls one has the picture library opened on
// a thread of its own as it starts, so that neither its first picture's
// frame nor its own thread pays for the load; any other program never loads
// it, unless a call reached by a name made at run time needs it, which then
// waits for the load. Writing a cart picture needs no library; extcmd's
// screenshot is encoded by the saver's thread, which may wait for the load,
// and its way back reads the file of the cart that loaded this one, whose
// load had the library opened.
// reload and cstore read a file only when named one: without it they copy
// the working cart in memory, or store into its own text file.
constexpr lua_global_read PICTURE_READERS[] = {{"reload", 4}, {"load", 0}, {"cstore", 4}, {"info", 0}};

void run_cart() {
    // What the last cart set since its last save is kept before its data
    // goes (reset_cdata below): a cart that restarts itself within a second
    // of its last save loses nothing.
    save_cdata();
    vemox_cart *working = working_cart();
    merge_code_from_tabs();
    std::snprintf(pstate.param_str, sizeof pstate.param_str, "%s", pstate.pending_param);
    pstate.pending_param[0] = 0;
    pstate.cart_id[0] = 0;
    pstate.path_below_root[0] = 0;
    pstate.stop_state = 0;
    size_t root_length = std::strlen(pstate.root_path);
    if (std::strstr(wcart.working_filename, pstate.root_path))
        std::snprintf(pstate.path_below_root, sizeof pstate.path_below_root, "%s",
                      wcart.working_filename + std::min(root_length, std::strlen(wcart.working_filename)));
    std::snprintf(pstate.cart_id, sizeof pstate.cart_id, "%s", get_lid_from_filename(wcart.working_filename));
    pstate.extpal_glitch_time = 0;
    wcart.last_cart_path[0] = 0;
    reset_lua_machine();
    vemox_reload(&pstate, wcart.cart, 0, 0, 0x4300);
    reset_cdata();  // no cart reads the numbers another left
    for (int i = 0; i < VEMOX_MENU_ITEMS; i++) {
        pstate.menu_labels[i][0] = 0;
        pstate.menu_selected[i] = 0;
    }
    vemox_srand(static_cast<uint32_t>(mebo_get_wall_time()) + static_cast<uint32_t>(mebo_get_time()));
    run_program(working ? working->code : "", 0);
    mebo_stop_all_sounds();
    cmusic_stop(nullptr, 0);
    pstate.target_fps = 30;
    pstate.fps_setting = 30;
    for (int i = 0; i < 4; i++) vemox_set_audio_fx(i, 0);
    block_buttons();
    if (working) hash_cart(working, pstate.run_hash);
    wcart.cart_swap_cooldown = 0;
    pstate.single_step = 0;
    pstate.resumable = 1;
    set_draw_display(0);
}

void run_program(const char *text, int is_command) {
    pstate.cart_has_draw = 0;
    if (!text) text = "";
    if (resume_command(text)) return;

    pstate.single_step = 0;
    add_c_functions_system(pstate.L0);
    if (is_command || !pstate.request_by_cart) {
        // A program the user starts starts over: what a cart may write, and
        // what was told once.
        write_allowance_reset();
        cdata_program_starts();
        once_notice_reset(&pstate.printh_file_full);
        once_notice_reset(&pstate.printh_clip_cut);
        host_buffers_trim();  // the last program's long texts
        mebo_replace_file_trim();  // and the last file it wrote whole
        for (once_notice &dropped : pstate.cart_save_dropped) once_notice_reset(&dropped);
    }
    pstate.refunds_enabled = std::strstr(text, "__refund_cpu__") ? 0 : 1;
    if (std::strstr(text, " _draw")) pstate.cart_has_draw = 1;
    pstate.vemox_system_cycles = 0;
    lua_host_work_new_update();
    pstate.skipped_frame_cycles = 0;
    lua_reset_cpu_cycles();
    lua_guard_forget_log();
    lua_set_cpu_cycles_slice_max(0x44444);

    // Work space kept between programs, as large as the limits allow, and
    // static: both steps end their text with a zero, a short cart touches
    // only the pages it uses, and neither making nor freeing it maps or
    // unmaps memory.
    static char flat[VEMOX_FLATTEN_SIZE];
    static char rewritten[VEMOX_PRE_OUT_SIZE];
    flat[0] = rewritten[0] = 0;
    int flattened = vemox_flatten_includes(text, flat, VEMOX_FLATTEN_SIZE);
    if (flattened == 1) {
        report_refused_include(is_command);
        return;
    }
    // A text too long to flatten is far over the limit: it is counted whole.
    int length = static_cast<int>(std::strlen(flattened == 2 ? text : flat));
    int overhead = 0;
    if (!is_command || flattened == 2) {
        if (length > VEMOX_CHAR_LIMIT) {
            clear_for_start_failure(is_command);
            vemo_print_col("program exceeds char limit", 6);
            vemo_print_2("%d / %d chars\n", length, VEMOX_CHAR_LIMIT);
            fail_program();
            return;
        }
        int tokens = count_tokens(flat);
        if (tokens > VEMOX_MAX_TOKENS) {
            clear_for_start_failure(is_command);
            vemo_print_col("program too large", 6);
            vemo_print_2("%d / %d tokens\n", tokens, VEMOX_MAX_TOKENS);
            fail_program();
            return;
        }
        overhead = TOKEN_COST * tokens;
        pstate.L0 = pstate.L0_cart;
    } else {
        pstate.L0 = pstate.L0_command;
    }
    lua_reset_call_state_vemox(pstate.L0);
    lua_settop(pstate.L0, 0);

    lua_code = header_chunk;
    {
        if (vemox_preprocess(flat, rewritten, VEMOX_PRE_OUT_SIZE) != 0) {
            clear_for_start_failure(is_command);
            vemo_print_col(vemox_preprocess_error(), 6);
            fail_program();
            return;
        }
        lua_code += rewritten;
    }
    apply_command_words(text);
    if (!std::strcmp(text, "s")) lua_code = "trovex()";
    if (!std::strncmp(text, "config", 6) && static_cast<signed char>(text[6]) <= 0x20) {
        vemox_config_command(text[6] ? text + 7 : "");
        lua_code.clear();
    }
    lua_code += is_command ? command_end_chunk : mainloop_chunk;

    pstate.compiling = 1;
    int status = luaL_loadstring(pstate.L0, lua_code.c_str());
    pstate.compiling = 0;
    pstate.token_overhead = overhead;
    if (status != LUA_OK) {
        report_syntax_error(is_command, flat);
        return;
    }
    if (lua_function_reads_global(pstate.L0, -1, PICTURE_READERS, std::size(PICTURE_READERS))) mebo_png_open_early();
    pstate.stopped_by_error = 0;
    block_buttons();
    if (pstate.request == VEMOX_REQUEST_RUN_CART) reset_runtime_state();
    pstate.mode = VEMOX_MODE_RUNNING;
    pstate.running = is_command ? 0 : 1;
}

void suspend_program() {
    bool was_cart = pstate.running != 0;
    if (was_cart) {
        pstate.L0_cart = pstate.L0;
        if (pstate.reset_pending > 0) return;
        mebo_state.audio_pause = 1;
        save_cdata();
        if (!(vemox_peek(&pstate, wcart.cart, 0x5F2E) & 1))
            for (int i = 0; i < 16; i++) pstate.draw_state.screen_pal[i] = i;
        if (!(vemox_peek(&pstate, wcart.cart, 0x5F2E) & 2)) vemox_poke(&pstate, wcart.cart, 0x5F5F, 0);
        if (!(vemox_peek(&pstate, wcart.cart, 0x5F2E) & 4))
            for (int i = 0; i < 8; i++) vemox_set_audio_fx(i, 0);
        if (!(vemox_peek(&pstate, wcart.cart, 0x5F2E) & 8)) {
            pstate.draw_state.plane_mask = 0xFF;
            pstate.draw_state.write_mask = 15;
            pstate.draw_state.read_mask = 15;
        }
        reset_trovex_animation();
        if (pstate.stop_state == 0) pstate.stop_state = 1;
    } else if (pstate.reset_pending > 0) {
        return;
    }
    pstate.cam_x0 = pstate.draw_state.camera_x;
    pstate.cam_y0 = pstate.draw_state.camera_y;
    pstate.mode = VEMOX_MODE_PROMPT;
    pstate.hold_frame = 0;
    pstate.draw_state.camera_x = pstate.draw_state.camera_y = 0;
    if (pstate.draw_page) mebo_reset_clip(pstate.draw_page);
    set_draw_display(0);
    pstate.draw_state.cursor_x = 0;
    pstate.draw_state.cursor_y = std::max(0, std::min(pstate.draw_state.cursor_y, 120));
    if (was_cart)
        while (mebo_keypressed()) mebo_readkey();
    if (pstate.headless) mebo_quit = 1;
    pstate.download_state = 0;
}

void continue_program() {
    pstate.draw_state.camera_x = pstate.cam_x0;
    pstate.draw_state.camera_y = pstate.cam_y0;
    pstate.mode = VEMOX_MODE_RUNNING;
    const vemox_draw_state &d = pstate.draw_state;
    if (pstate.draw_page) mebo_set_clip(pstate.draw_page, d.clip_x0, d.clip_y0, d.clip_x1, d.clip_y1);
}

int reset_runtime_state() {
    vemox_draw_state &d = pstate.draw_state;
    int cursor_x = d.cursor_x, cursor_y = d.cursor_y;
    uint32_t seed0 = get_rand_seed(0), seed1 = get_rand_seed(1);
    int kept = vemox_peek(&pstate, wcart.cart, 0x5F37);
    vemox_memset(&pstate, wcart.cart, 0x5F00, 0, 128);
    d.cursor_x = cursor_x;
    d.cursor_y = cursor_y;
    set_rand_seed(0, seed0);
    set_rand_seed(1, seed1);
    vemox_poke(&pstate, wcart.cart, 0x5F37, kept);

    d.pen = 6;
    d.cursor_x = 0;
    d.read_mask = 15;
    d.plane_mask = 0xFF;
    d.write_mask = 15;
    d.line_x = d.line_y = 0;
    pstate.mouse_change_bits = 0;
    d.camera_x = d.camera_y = 0;
    d.draw_pal[0] = 0x10;
    for (int i = 1; i < 16; i++) d.draw_pal[i] = i;
    for (int i = 0; i < 16; i++) d.screen_pal[i] = i;
    d.screen_mode = 0;
    if (pstate.draw_page) mebo_reset_clip(pstate.draw_page);
    d.fill_pattern = 0;
    d.clip_x0 = d.clip_y0 = 0;
    d.clip_x1 = d.clip_y1 = 128;
    gpio_open();
    vemox_assert_message(nullptr);
    pstate.skip_level = 0;
    pstate.frame_budget.last_drop_time = 0;
    pstate.ticks = 0;
    pstate.key_queue.count = 0;
    serial_init_runtime();
    if (pstate.overlay == 0) {
        pstate.download_state = 0;
        pstate.download_result = 0;
    }
    pstate.mainloop_kind = 0;
    reset_serial_file_buffers();
    return 0;
}

lua_State *set_lua_thread(int command) {
    pstate.L0 = command ? pstate.L0_command : pstate.L0_cart;
    return pstate.L0;
}

lua_State *get_current_L0() { return pstate.L0; }

void vemox_reload(vemox_state *console, vemox_cart *cart, int dest, int src, int len) {
    if (len > 32767) return;
    vemox_poke_from_cart(console, cart, working_cart(), dest, src, len);
    if (wcart.last_cart_path[0]) {
        wcart.last_cart_path[0] = 0;
        wcart.busy_ticks = std::max(0, std::min(30 - wcart.cart_swap_cooldown, 30));
        wcart.cart_swap_cooldown = 28;
    }
}
