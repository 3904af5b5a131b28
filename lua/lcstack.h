#pragma once
// The native stack that running scripts needs. Native calls nest up to
// LUAI_MAXCCALLS levels before "C stack overflow", each holding an
// interpreter frame; unoptimised builds with address checks make that frame
// about 40 KiB, so the deepest nesting passes the 8 MiB of a usual main
// thread. Hosts of untrusted scripts (fuzz targets, the script host) run
// them on a thread with this much stack.
#include <cstddef>

constexpr size_t LUA_CSTACK_SIZE = 64u << 20;

// Runs f(ud) on a new thread with LUA_CSTACK_SIZE of stack and waits for it;
// on the caller's own stack when no thread can be made.
void lua_run_with_cstack(void (*f)(void *), void *ud);
