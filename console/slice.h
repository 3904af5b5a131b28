#pragma once
// Slices: once per cart update the running program is resumed until it
// yields (flip, yield, or the cycle budget forcing one), with garbage
// collected and the memory limit enforced around it. Also the frame-rate
// governor, the performance records and overlay, and the CPU spinner.
#include <cstdint>

struct cbitmap;
struct lua_State;

// One frame's cycle budget at a rate: 0x800000 cycles / fps (30 for 0).
int64_t frame_budget_cycles(int fps);

// One cart update of the running program.
void run_slice();
// One pass of run_slice without its budget set-up.
void run_slice_section();

void vemox_register_cycles_spent_in_skipped_frames(int n);

// The governor: lowers the frame rate when the host or the program cannot
// keep up, raises it back when they can. Once per frame.
void update_frame_rate();
// Fills the current performance record and moves on.
void record_resource_data();
// The performance overlay and the busy mark, drawn on the target.
void draw_resource_data(cbitmap *target);
void draw_cpu_spinner(cbitmap *target);

// Frame pacing and the CPU budget.
int vx_flip(lua_State *L);
int vx_holdframe(lua_State *L);
int vx_set_fps(lua_State *L);
int vx_set_mainloop_exists(lua_State *L);
int vx_mark_cpu(lua_State *L);
int vx_update_frame_rate(lua_State *L);
int vx_refund_cpu(lua_State *L);
int vx_yield(lua_State *L);
int vx_coresume(lua_State *L);
