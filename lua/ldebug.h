#pragma once
// Runtime errors and the debug interface: naming the values in error
// messages, frames, lines, locals and hooks.
#include "lua/lstate.h"

// The line of the instruction that raised the last runtime error in a
// running script function (the runner places it in its code tab).
extern int vemox_runtime_line;

// The current line of a script frame (0 without line information).
int luaG_currentline(CallInfo *ci);

[[noreturn]] void luaG_runerror(lua_State *L, const char *fmt, ...);
[[noreturn]] void luaG_errormsg(lua_State *L);
[[noreturn]] void luaG_typeerror(lua_State *L, const TValue *o, const char *opname);
[[noreturn]] void luaG_concaterror(lua_State *L, StkId p1, StkId p2);
[[noreturn]] void luaG_aritherror(lua_State *L, const TValue *p1, const TValue *p2);
[[noreturn]] void luaG_ordererror(lua_State *L, const TValue *p1, const TValue *p2);

// The tab-relative line and the code tab of a line of the compiled program,
// each as a whole number.
// The console places a line of the compiled program in its code tabs: the
// line within its tab, and the tab in *tab when tab is not null. It sets
// lua_tab_line_hook at start-up; without it a line is its own, in tab 0.
extern int (*lua_tab_line_hook)(int chunk_line, int *tab);
int lua_tab_line(int chunk_line, int *tab);

lua_Number get_vemox_line(int line);
lua_Number get_vemox_tab(int line);
