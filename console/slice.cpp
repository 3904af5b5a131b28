// Slices, the CPU budget and the frame-rate governor.
#include "console/slice.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "cart/cart.h"
#include "cart/working.h"
#include "console/api_args.h"
#include "console/button.h"
#include "console/cdata.h"
#include "console/find_tab_line.h"
#include "console/host_work.h"
#include "console/present.h"
#include "console/report.h"
#include "console/run.h"
#include "console/script_services.h"
#include "console/serial.h"
#include "console/shell_link.h"
#include "console/state.h"
#include "framework/config.h"
#include "framework/gfx.h"
#include "framework/keys0.h"
#include "framework/math.h"
#include "framework/mebo.h"
#include "framework/sdl2.h"
#include "framework/text.h"
#include "framework/video.h"
#include "lua/lcorolib.h"
#include "lua/lcpu.h"
#include "lua/lcut.h"
#include "lua/ldebug.h"
#include "lua/lgc.h"
#include "lua/lguard.h"
#include "lua/lua.h"

namespace {

// The most passes run_slice makes in one slice. A cart that keeps passing the soft memory limit
// still stops here, even if the guard never stops it.
constexpr int MAX_PASSES = 1024;
// slice_pass saves dirty cart data at most once per this many milliseconds.
constexpr int AUTOSAVE_MS = 1000;
// A 16.16 load: 0xFBFF / 0x10000 is just under one frame's budget.
constexpr int RAISE_CPU_LIMIT = 0xFBFF;  // about 0.984 of a frame

// What is measured against the soft limit. The hard limit checks alloc_real on its own.
int64_t memory_measure() { return pstate.token_overhead + pstate.alloc_total; }

bool over_memory_limit() {
    return memory_measure() > VEMOX_MEMORY_LIMIT || pstate.alloc_real > VEMOX_HARD_MEMORY_LIMIT;
}

// Resets the Lua machine, suspends the program and reports the error. stopped_by_error marks the
// stop as caused by an error.
void out_of_memory() {
    reset_lua_machine();
    suspend_program();
    error_report_line("out of memory", 6, pstate.running != 0);
    pstate.stopped_by_error = 1;
}

// Reports the error value on top of L0's stack. It shows a source position only while a cart runs,
// and a generic line otherwise.
void report_runtime_error() {
    suspend_program();
    pstate.stopped_by_error = 1;
    if (pstate.running) {
        print_runtime_error_position(cart_error_line(pstate.L0, vemox_runtime_line));
    } else {
        error_report_line("runtime error", 14, false);
    }
    const char *message = lua_tostring(pstate.L0, -1);
    print_runtime_error_reason(message ? message : "");
    // no_traceback holds for one report only: it is cleared here, so the next error prints its
    // traceback again.
    if (pstate.no_traceback)
        pstate.no_traceback = 0;
    else if (pstate.running)
        print_traceback(pstate.L0);
}

// Collects, enforces the memory limit and resumes the program once.
void slice_pass() {
    bool for_cart = pstate.alloc_escape;  // the cart passed the soft limit
    pstate.alloc_escape = 0;
    if (!pstate.L0_cart) return;
    // Taken before collecting, so the charge for a collection the cart caused is based on the
    // memory it held before the sweep.
    int64_t swept = pstate.alloc_real;
    // The collector stays stopped between passes (LUA_GCSTOP below), so it is restarted here for
    // one full collection.
    lua_gc(pstate.L0_cart, LUA_GCRESTART, 0);
    lua_gc(pstate.L0_cart, LUA_GCCOLLECT, 0);
    if (for_cart) vemox_charge_collection(swept);
    // Escalates step by step: a second collection, then luaC_fullgc. Only if the memory is still
    // over the limit after both does the run end as out of memory.
    if (over_memory_limit()) {
        lua_gc(pstate.L0_cart, LUA_GCCOLLECT, 0);
        if (over_memory_limit()) {
            int64_t before = memory_measure();
            luaC_fullgc(pstate.L0_cart, 1);
            mebo_debugf("gc hard collect: %d -> %d (overhead:%d)\n", static_cast<int>(before),
                        static_cast<int>(memory_measure()), pstate.token_overhead);
            if (over_memory_limit()) {
                out_of_memory();
                return;
            }
        }
    }
    vemox_note_full_collection();
    lua_gc(pstate.L0_cart, LUA_GCSTOP, 0);
    // A pass that is not at view 0 in running mode only collects and does not resume the program.
    if (pstate.mode != VEMOX_MODE_RUNNING || pstate.view != 0) return;

    lua_cpu_prepare_for_resume();
    vemox_runtime_line = 0;  // an error raised without a line must not show an old one
    int status = lua_resume_cut(pstate.L0, nullptr, 0);
    // A cut that parked inside a native call keeps the stack as it stands, so the next pass
    // resumes exactly there.
    if (status == LUA_YIELD && lua_cut_parked(pstate.L0)) {
        pstate.mode = VEMOX_MODE_RUNNING;  // cut inside a native call: the stack is the run's
    } else if (status == LUA_OK) {
        lua_settop(pstate.L0, 0);
        // Checked before suspend_program runs. Only a finished cart thread clears resumable.
        bool cart = pstate.L0 == pstate.L0_cart;
        suspend_program();
        if (cart) pstate.resumable = 0;
    } else if (status == LUA_YIELD) {
        lua_settop(pstate.L0, 0);  // whatever a yield of the main chunk handed over
        pstate.mode = VEMOX_MODE_RUNNING;
    } else if (pstate.real_memory_exceeded) {
        out_of_memory();
    } else if (pstate.reset_pending <= 0) {
        report_runtime_error();
    }

    cdata_hear_of_writes();  // a failed write makes the data dirty again
    // Writes dirty data at most once per AUTOSAVE_MS. The save time is read again after
    // save_cdata, so the wait counts from the end of the save.
    if (pstate.cdata_dirty && mebo_get_time() - pstate.cdata_last_save > AUTOSAVE_MS) {
        save_cdata();
        pstate.cdata_last_save = mebo_get_time();
    }
}

// Whether the cart gets updates at a rate: the shell paces 60, 30 and 15
// only, and the generated main loop runs _update60 at 60 and 30, _update
// at 30 and 15.
bool updates_run_at(int fps) {
    if (fps != 60 && fps != 30 && fps != 15) return false;
    lua_State *L = pstate.L0_cart;
    // Without the generated main loop, a cart thread or stack room, the answer is true. With it: a
    // cart defining _update60 gets updates at 60 and 30 but not 15; one without it gets them at 30
    // and 15 but not 60.
    if (pstate.mainloop_kind != 2 || !L || !lua_checkstack(L, 2)) return true;
    lua_pushglobaltable(L);
    lua_pushliteral(L, "_update60");
    lua_rawget(L, -2);
    bool update60 = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return update60 ? fps != 15 : fps != 60;
}

}  // namespace

// For example, 30 fps gives 0x800000 / 30 = 279620 cycles and 60 fps gives 139810. A zero or
// negative rate counts as 30.
int64_t frame_budget_cycles(int fps) { return 0x800000 / (fps > 0 ? fps : 30); }

// Sets the budget for the current target rate before anything runs. The guard's start and end
// enclose all of the slice's passes.
void run_slice() {
    lua_set_cpu_cycles_slice_max(frame_budget_cycles(pstate.target_fps));
    lua_cpu_prepare_for_slice();
    lua_host_work_new_update();
    lua_guard_start_slice();
    // Each pass collects: the guard bounds the host time of many passes too.
    for (int pass = 0; pass < MAX_PASSES; pass++) {
        slice_pass();
        // slice_pass clears alloc_escape on entry, so it is set here only if the cart passed the
        // soft limit during this resume. Another pass then collects and resumes, unless the guard
        // says the slice has taken too long.
        if (!pstate.alloc_escape || lua_guard_look()) break;
    }
    lua_guard_end_slice();
}

void run_slice_section() { slice_pass(); }

// Negative counts are ignored. The total is kept between 0 and 0x8840000.
void vemox_register_cycles_spent_in_skipped_frames(int n) {
    if (n < 0) return;
    pstate.skipped_frame_cycles = static_cast<int>(std::min<int64_t>(
        std::max<int64_t>(static_cast<int64_t>(pstate.skipped_frame_cycles) + n, 0), 0x8840000));
}

void update_frame_rate() {
    vemox_frame_budget &fb = pstate.frame_budget;
    // Shifts out the oldest FPS sample and appends the current one. Zero samples (empty slots) are
    // left out of the average: for example {0, 58, 60} averages to 59.
    std::copy(fb.fps_history + 1, fb.fps_history + VEMOX_FPS_HISTORY, fb.fps_history);
    fb.fps_history[VEMOX_FPS_HISTORY - 1] = mebo_get_fps();
    int sum = 0, count = 0;
    for (int fps : fb.fps_history)
        if (fps) sum += fps, count++;
    int avg = count ? sum / count : 0;

    // 0x100000 is sixteen frames as a 16.16 load, far above RAISE_CPU_LIMIT. Without ordered cycle
    // marks, the rate is therefore never raised.
    int64_t cpu = 0x100000;
    if (fb.mark_cycles[2] > fb.mark_cycles[0]) {
        int cur = static_cast<int>(std::min<int64_t>(cycles_2_frame_capacity(fb.mark_cycles[2] - fb.mark_cycles[0]),
                                                     INT32_MAX));
        int previous = fb.cpu_current;
        fb.cpu_previous = previous;
        fb.cpu_current = cur;
        // Takes the larger of this load and the previous one, so one light frame alone cannot
        // raise the rate.
        cpu = std::max(cur, previous);
    }
    // Time marks out of order: no rate change is made this time.
    if (fb.mark_times[2] < fb.mark_times[0]) return;
    int frame_ms = 0;
    // A run without a window shows nothing: no display's speed to follow.
    if (pstate.host_framerate_control && !pstate.headless) {
        int sleep = mebo_is_app_active() ? cconfig.foreground_sleep_ms : cconfig.background_sleep_ms;
        frame_ms = (fb.mark_times[2] - fb.mark_times[0]) + std::max(pstate.draw_ms, 0) + pstate.skip_level + sleep;
    } else {
        // An average of 10000 passes every average test: only the CPU load can hold the rate down.
        avg = 10000;
    }
    // A held frame at full rate halves the target once, then the flag is cleared.
    if (pstate.held_frame && pstate.target_fps == pstate.fps_setting) {
        pstate.held_frame = 0;
        // Never to a rate without updates: they would stop for good.
        if (updates_run_at(pstate.target_fps / 2)) pstate.target_fps /= 2;
        return;
    }
    pstate.held_frame = 0;
    // Drops 60 to 30 when the average falls to 59 or below. A second drop within 1999 ms while the
    // app is active raises skip_level by one, up to 5.
    if (pstate.target_fps == 60 && pstate.fps_setting == 60 && avg <= 59) {
        pstate.target_fps = 30;
        int now = mebo_get_time();
        if (mebo_is_app_active() && now - fb.last_drop_time <= 1999) pstate.skip_level = std::min(pstate.skip_level, 4) + 1;
        fb.last_drop_time = now;
        return;
    }
    if (pstate.target_fps >= pstate.fps_setting) return;
    // Raises back to the setting only if the average reaches the setting, a frame took at most 16
    // ms (not checked at a setting of 30) and the load is within RAISE_CPU_LIMIT.
    if (avg < pstate.fps_setting || (pstate.fps_setting != 30 && frame_ms > 16)) return;
    if (cpu <= RAISE_CPU_LIMIT) pstate.target_fps = pstate.fps_setting;
}

// Fills the current ring record: [1] the 16.16 load, [3] the graph colour (14 below the setting, 6
// at it, 7 on a held frame), [5] frame_credit, [6] FPS. It then moves on and zeroes the first
// eight ints of the next record.
void record_resource_data() {
    int *record = pstate.perf_ring[pstate.perf_index];
    record[1] = static_cast<int>(std::min<int64_t>(cycles_2_frame_capacity(lua_get_cpu_cycles()), INT32_MAX));
    record[3] = pstate.target_fps < pstate.fps_setting ? 14 : 6;
    if (pstate.held_frame) record[3] = 7;
    record[5] = pstate.frame_credit;
    record[6] = mebo_get_fps();
    pstate.perf_index = (pstate.perf_index + 1) % VEMOX_PERF_RECORDS;
    std::fill(pstate.perf_ring[pstate.perf_index], pstate.perf_ring[pstate.perf_index] + 8, 0);
}

void draw_resource_data(cbitmap *target) {
    if (!target || pstate.mode != VEMOX_MODE_RUNNING || !pstate.running) return;
    draw_tinted_rect_adaptive(target, 60, 4, 123, 26, 0);
    mebo_set_clip(target, 60, 4, 124, 27);
    int64_t total = 0;
    // Walks the ring from the oldest record to the newest, one column per record starting at x =
    // 60.
    for (int i = 0; i < VEMOX_PERF_RECORDS; i++) {
        const int *r = pstate.perf_ring[(pstate.perf_index + i) % VEMOX_PERF_RECORDS];
        int x = 60 + i;
        if (i >= 1) mebo_putpixel(target, x, 2 + r[5] / 0x8000, r[5] > 0x1FFFF ? 8 : 2);
        mebo_putpixel(target, x, 19 - r[4], 2);
        // The load is clamped to 0x17FFF, then divided by 6144 to give a row. A full frame
        // (0x10000) gives 10 and is drawn at y = 9.
        int c = std::max(0, std::min(r[1], 0x17FFF));
        mebo_putpixel(target, x, 19 - c / 6144, r[3] ? static_cast<uint32_t>(r[3]) : 1u);
        total += r[1];
    }
    const int *newest = pstate.perf_ring[(pstate.perf_index + VEMOX_PERF_RECORDS - 1) % VEMOX_PERF_RECORDS];
    char text[64];
    if (mebo_get_key_state(MEBO_SCANCODE_LSHIFT))
        std::snprintf(text, sizeof text, "%d/%d %3.1f fps", pstate.target_fps, pstate.fps_setting,
                      static_cast<double>(newest[6]));
    else
        std::snprintf(text, sizeof text, "%d/%d %1.2f %1.2f", pstate.target_fps, pstate.fps_setting,
                      newest[1] / 65536.0, static_cast<double>(total) / 4194304.0);
    mebo_draw_text_ex(target, text, font_pod(), 63, 20, MEBO_TEXT_ONE_COLOUR,
                      pstate.target_fps >= pstate.fps_setting ? 13u : 8u);
    mebo_reset_clip(target);
    mebo_rect(target, 59, 3, 124, 27, 0);
}

// Shown only after 239 ticks, for a running cart with a draw function.
void draw_cpu_spinner(cbitmap *target) {
    if (!target || !pstate.cart_has_draw || pstate.ticks <= 239 || pstate.mode != VEMOX_MODE_RUNNING ||
        !pstate.running)
        return;
    // Needs more than 0x77FFFF of load since the last flip, which is close to 120 frames' budgets
    // without a flip.
    if (cycles_2_frame_capacity(get_cpu_cycles_since_flip(0)) <= 0x77FFFF) return;
    // t changes every 120 ms, so the pattern is redrawn at that step.
    uint32_t t = static_cast<uint32_t>(mebo_get_time() / 120);
    static const uint32_t start[6] = {41205, 16, 43215, 24, 45225, 32};
    static const uint32_t step[6] = {82, 8, 86, 12, 90, 16};
    uint32_t counter[6];
    for (int i = 0; i < 6; i++) counter[i] = 103 + t * start[i];
    static const int left[3] = {3, 5, 7};
    for (int y = 3; y <= 7; y += 2) {
        for (int column = 0; column < 3; column++) {
            int x0 = left[column], centre = x0 + 1;
            int32_t first = static_cast<int32_t>(counter[column * 2]);
            int32_t second = static_cast<int32_t>(counter[column * 2 + 1]);
            if (((first % 4701) % 97) & 4) {
                mebo_rectfill(target, x0, y, x0 + 2, y + 2, 0);
                mebo_putpixel(target, centre, y + 1, 12 + 2 * mebo_random(2));
            }
            if (((second % 4701) % 101) & 8) {
                mebo_rectfill(target, x0, y, x0 + 2, y + 2, 0);
                mebo_putpixel(target, centre, y + 1, 7);
            }
        }
        for (int i = 0; i < 6; i++) counter[i] += t * step[i];
    }
}

// ---- cart bindings ----

int vx_flip(lua_State *L) {
    // Adds one graph record per flip at 60 fps, three at 15 and two at any other rate.
    int records = pstate.target_fps == 60 ? 1 : pstate.target_fps == 15 ? 3 : 2;
    for (int i = 0; i < records; i++) record_resource_data();
    update_paused_menu();
    read_buttons();
    pstate.hold_frame = 0;
    // The serial stream is delivered before the cycle counters reset. The superyield then ends the
    // slice.
    serial_end_frame();
    lua_reset_cpu_cycles();
    pstate.vemox_system_cycles = 0;
    if (pstate.single_step) {
        pstate.request = VEMOX_REQUEST_STOP;
        pstate.draw_state.cursor_x = pstate.draw_state.cursor_y = 0;
    }
    lua_cpu_superyield();
    return 0;
}

int vx_holdframe(lua_State *L) {
    pstate.hold_frame = 1;
    return 0;
}

int vx_set_fps(lua_State *L) {
    // Sets both the target and the setting, so the governor starts again from the new rate.
    pstate.target_fps = pstate.fps_setting = arg_int(L, 1);
    return 0;
}

int vx_set_mainloop_exists(lua_State *L) {
    pstate.mainloop_kind = arg_int(L, 1);
    // The generated main loop counts this tick itself as it starts; take back
    // what the shell already added, so time() reads 1 after a second of updates.
    if (pstate.mainloop_kind == 2) {
        pstate.ticks -= pstate.shell_ticks;
        pstate.shell_ticks = 0;
    }
    return 0;
}

int vx_mark_cpu(lua_State *L) {
    // The index is clamped to 0 to 2. update_frame_rate measures from mark 0 to mark 2.
    int i = std::max(0, std::min(arg_int(L, 1), 2));
    pstate.frame_budget.mark_cycles[i] = get_cpu_cycles_since_flip(0);
    pstate.frame_budget.mark_times[i] = mebo_get_time();
    return 0;
}

int vx_update_frame_rate(lua_State *L) {
    update_frame_rate();
    return 0;
}

int vx_refund_cpu(lua_State *L) {
    // The refund is ignored unless refunds are enabled.
    if (pstate.refunds_enabled) refund_cpu(arg_int(L, 1));
    return 0;
}

// Yields all of its arguments to the resumer.
int vx_yield(lua_State *L) { return lua_yieldk(L, lua_gettop(L), 0, nullptr); }

int vx_coresume(lua_State *L) {
    lua_State *co = lua_tothread(L, 1);
    // Read before the resume. A coroutine that was already dead or in error costs nothing; only
    // one that was runnable and then ended in error is charged.
    bool could_run = co && lua_status(co) <= LUA_YIELD;
    int results = luaB_coresume(L);
    // An error that ended the coroutine unwound the host's frames of its
    // run, work no instruction pays for: a loop of them is paced by it.
    if (could_run && lua_status(co) > LUA_YIELD) host_work_charge(HOST_ERROR_CAUGHT);
    return results;
}
