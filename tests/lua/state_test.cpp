// Opening and closing interpreters, threads and the allocator contract.
#include <gtest/gtest.h>

#include <cstring>

#include "lua/lfunc.h"
#include "lua/llex.h"
#include "lua/lmem.h"
#include "lua_test_state.h"

// The recording allocator sees the whole life of one state; with a null ptr the osize argument
// carries the object kind, so the first request, for the main block, arrives with LUA_TTHREAD.
TEST(LuaState, OpensAndClosesWithoutLeaks) {
    test_alloc alloc;
    lua_State *L = lua_newstate(test_alloc::fn, &alloc);
    ASSERT_NE(L, nullptr);
    // The first call is the main block, asked for with the thread kind.
    ASSERT_FALSE(alloc.calls.empty());
    EXPECT_EQ(alloc.calls[0].ptr, nullptr);
    EXPECT_EQ(alloc.calls[0].osize, static_cast<size_t>(LUA_TTHREAD));
    void *main_block = alloc.calls[0].result;
    // The interpreter's own count matches the allocator's.
    EXPECT_EQ(gettotalbytes(G(L)), alloc.live_bytes);
    // The collector did no work while the state was built.
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 1);
    EXPECT_EQ(G(L)->gcstate, GCSpause);
    // The debt counts every live byte beyond one lua_State and one global_State.
    EXPECT_EQ(G(L)->GCdebt, static_cast<l_mem>(alloc.live_bytes - sizeof(lua_State) - sizeof(global_State)));
    lua_close(L);
    // The streamed errors[0] is evaluated only when the expectation fails, that is when errors is
    // not empty, so it never indexes an empty vector.
    EXPECT_TRUE(alloc.errors.empty()) << alloc.errors[0];
    EXPECT_TRUE(alloc.live.empty());
    EXPECT_EQ(alloc.live_bytes, 0u);
    // The very last call returns the main block, after every other block.
    const test_alloc::call &last = alloc.calls.back();
    EXPECT_EQ(last.ptr, main_block);
    EXPECT_EQ(last.nsize, 0u);
    // No earlier call passes main_block back, so the main block is never resized or freed before
    // the end.
    for (size_t i = 0; i + 1 < alloc.calls.size(); i++) EXPECT_NE(alloc.calls[i].ptr, main_block);
}

TEST(LuaState, NullMainBlockGivesNullWithoutAnotherCall) {
    test_alloc alloc;
    // With every request failing, lua_newstate gives up after the main block's request alone.
    alloc.fail_all = true;
    EXPECT_EQ(lua_newstate(test_alloc::fn, &alloc), nullptr);
    EXPECT_EQ(alloc.calls.size(), 1u);
}

TEST(LuaState, FailureAtAnyOpeningStepGivesNullAndFreesEverything) {
    test_alloc probe;
    lua_State *L = lua_newstate(test_alloc::fn, &probe);
    ASSERT_NE(L, nullptr);
    size_t opening_calls = probe.calls.size();
    lua_close(L);
    // The probe run counts the allocator calls opening takes; each later run makes call k fail,
    // with fail_count set high, and must still return null and leave no block live.
    for (size_t k = 1; k < opening_calls; k++) {
        test_alloc alloc;
        alloc.fail_at = static_cast<int>(k);
        alloc.fail_count = 1000000;
        EXPECT_EQ(lua_newstate(test_alloc::fn, &alloc), nullptr) << "failing call " << k;
        EXPECT_TRUE(alloc.live.empty()) << "failing call " << k;
        EXPECT_TRUE(alloc.errors.empty()) << alloc.errors[0];
    }
}

TEST(LuaState, RegistryHoldsMainThreadAndGlobals) {
    test_state s;
    Table *registry = hvalue(&G(s.L)->l_registry);
    // Array part of size 2: one slot for LUA_RIDX_MAINTHREAD, one for LUA_RIDX_GLOBALS.
    EXPECT_EQ(registry->sizearray, 2);
    const TValue *main = luaH_getint(registry, LUA_RIDX_MAINTHREAD);
    ASSERT_TRUE(ttisthread(main));
    EXPECT_EQ(thvalue(main), s.L);
    EXPECT_TRUE(ttistable(luaH_getint(registry, LUA_RIDX_GLOBALS)));
    EXPECT_EQ(*lua_version(s.L), 502);
    // A state, or no state at all, gives the same version pointer.
    EXPECT_EQ(lua_version(nullptr), lua_version(s.L));
    // The main thread's stack: 40 slots, a base frame with 20 free slots.
    EXPECT_EQ(s.L->stacksize, 40);
    EXPECT_EQ(s.L->ci, &s.L->base_ci);
    EXPECT_EQ(s.L->ci->top - s.L->top, LUA_MINSTACK);
    // stack_last stops 5 slots short of the 40, a margin kept past the usable stack; nny of 1
    // marks the main thread as unable to yield.
    EXPECT_EQ(s.L->stack_last, s.L->stack + 35);
    EXPECT_EQ(s.L->nny, 1);
}

TEST(LuaState, FixedStringsSurviveCollection) {
    test_state s;
    lua_State *L = s.L;
    // Two full cycles would free any string that is not fixed; the metamethod names and the
    // memory-error message must still read back, and interning returns the very same object.
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    global_State *g = G(L);
    EXPECT_STREQ(getstr(g->tmname[TM_INDEX]), "__index");
    EXPECT_STREQ(getstr(g->tmname[TM_PEEK4]), "__peek4");
    EXPECT_STREQ(getstr(g->tmname[TM_CALL]), "__call");
    EXPECT_EQ(luaS_new(L, "__index"), g->tmname[TM_INDEX]);
    EXPECT_STREQ(getstr(g->memerrmsg), "not enough memory");
    // Reserved words carry their index 1..22.
    EXPECT_EQ(luaS_new(L, "and")->extra, 1);
    EXPECT_EQ(luaS_new(L, "goto")->extra, 10);
    EXPECT_EQ(luaS_new(L, "while")->extra, 22);
    // _ENV is interned but not reserved, so its extra is 0.
    EXPECT_EQ(luaS_new(L, "_ENV")->extra, 0);
}

TEST(LuaState, ObjectKindsReachTheAllocator) {
    test_state s;
    lua_State *L = s.L;
    // Cleared so that only the objects created below are counted, not those from opening the
    // state.
    s.alloc.kinds.clear();
    lua_pushstring(L, "short");
    lua_pushstring(L, "a string that is longer than forty bytes, so not interned");
    lua_newtable(L);
    lua_newuserdata(L, 16);
    lua_newthread(L);
    lua_pushnil(L);
    lua_pushcclosure(L, [](lua_State *) { return 0; }, 1);
    Proto *p = luaF_newproto(L);
    setptvalue(L, L->top, p);
    api_incr_top(L);
    Closure *cl = luaF_newLclosure(L, 1);
    setclLvalue(L, L->top, &cl->l);
    api_incr_top(L);
    cl->l.upvals[0] = luaF_newupval(L);
    // Each object made above must reach the allocator exactly once, under its own kind.
    std::map<size_t, int> expected_kinds = {{4, 1}, {20, 1}, {5, 1}, {7, 1}, {8, 1}, {38, 1}, {9, 1}, {6, 1}, {10, 1}};
    for (auto &kind : expected_kinds) EXPECT_EQ(s.alloc.kinds[kind.first], kind.second) << "kind " << kind.first;
    // Everything else is plain memory (kind 0): the thread's stack here.
    for (auto &kind : s.alloc.kinds) EXPECT_TRUE(kind.first == 0 || expected_kinds.count(kind.first)) << kind.first;
    s.close();
    EXPECT_TRUE(s.alloc.live.empty());
    EXPECT_TRUE(s.alloc.errors.empty()) << s.alloc.errors[0];
}

TEST(LuaState, FailedAllocationCollectsAndRetriesOnce) {
    test_state s;
    lua_State *L = s.L;
    lua_gc(L, LUA_GCCOLLECT, 0);
    // The collection before it leaves this unreachable table as the only garbage, so the emergency
    // collection triggered by the failure has something to free.
    lua_newtable(L);  // garbage for the emergency collection
    lua_pop(L, 1);
    size_t before = s.alloc.calls.size();
    s.alloc.fail_next = 1;
    void *block = nullptr;
    int status = run_protected(L, [&] { block = luaS_newudata(L, 100, nullptr); });
    EXPECT_EQ(status, LUA_OK);
    EXPECT_NE(block, nullptr);
    // The failed call and the retry carry the same arguments, with the
    // collection's frees between them.
    size_t failed_index = before;
    while (s.alloc.calls[failed_index].result != nullptr || s.alloc.calls[failed_index].nsize == 0) failed_index++;
    const test_alloc::call &failed = s.alloc.calls[failed_index];
    const test_alloc::call &retry = s.alloc.calls.back();
    EXPECT_EQ(failed.result, nullptr);
    EXPECT_EQ(retry.ptr, failed.ptr);
    EXPECT_EQ(retry.osize, failed.osize);
    EXPECT_EQ(retry.nsize, failed.nsize);
    // At least two calls after the failure, the last being the retry, means at least one call (the
    // collection's frees) came between them.
    EXPECT_GT(s.alloc.calls.size(), failed_index + 2);
}

TEST(LuaState, SecondFailureRaisesMemoryError) {
    test_state s;
    lua_State *L = s.L;
    // The first request and its retry both fail, so the error reaches the protected call as
    // LUA_ERRMEM and both planned failures are used up.
    s.alloc.fail_next = 2;
    int status = run_protected(L, [&] { lua_newuserdata(L, 100); });
    EXPECT_EQ(status, LUA_ERRMEM);
    EXPECT_EQ(s.alloc.fail_next, 0);
}

TEST(LuaState, StoppedCollectorFailsAtOnce) {
    test_state s;
    lua_State *L = s.L;
    lua_gc(L, LUA_GCSTOP, 0);
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 0);
    size_t before = s.alloc.calls.size();
    s.alloc.fail_next = 1;
    int status = run_protected(L, [&] { lua_newuserdata(L, 100); });
    EXPECT_EQ(status, LUA_ERRMEM);
    EXPECT_EQ(s.alloc.calls.size(), before + 1);  // no collection, no retry
}

TEST(LuaState, VectorsGrowByTheRules) {
    test_state s;
    lua_State *L = s.L;
    // Growth doubles the size, with a minimum of 4, while size stays under limit / 2 (127 for
    // 255): 3 becomes 6 and 126 becomes 252, but 200 jumps straight to the limit 255.
    struct {
        int size, limit, expected;
    } cases[] = {{0, 1000, 4}, {3, 1000, 6}, {200, 255, 255}, {126, 255, 252}};
    for (auto &c : cases) {
        int size = c.size;
        int *v = luaM_newvector(L, size, int);
        v = static_cast<int *>(luaM_growaux_(L, v, &size, sizeof(int), c.limit, "things"));
        EXPECT_EQ(size, c.expected);
        luaM_freearray(L, v, size);
    }
    int size = 255;
    int *v = luaM_newvector(L, size, int);
    // A vector already at the limit cannot grow: the call raises a run-time error and leaves size
    // as it was.
    int status = run_protected(L, [&] { v = static_cast<int *>(luaM_growaux_(L, v, &size, sizeof(int), 255, "things")); });
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_EQ(top_message(L), "too many things (limit is 255)");
    EXPECT_EQ(size, 255);
    luaM_freearray(L, v, size);
}

TEST(LuaState, OversizedRequestsAreRefused) {
    test_state s;
    lua_State *L = s.L;
    // A size this close to MAX_SIZET cannot have its header added without wrapping, so the request
    // is refused with a run-time error.
    int status = run_protected(L, [&] { lua_newuserdata(L, MAX_SIZET - 8); });
    EXPECT_EQ(status, LUA_ERRRUN);
    EXPECT_EQ(top_message(L), "memory allocation error: block too big");
    lua_pop(L, 1);
    status = run_protected(L, [&] { luaS_newlstr(L, "x", MAX_SIZET - 8); });
    EXPECT_EQ(top_message(L), "memory allocation error: block too big");
}

static void test_hook(lua_State *, lua_Debug *) {}

TEST(LuaState, NewThreadSharesTheStateAndCopiesTheHook) {
    test_state s;
    lua_State *L = s.L;
    // Hook fields set on the parent are copied to the new thread, and its hookcount starts from
    // basehookcount.
    L->hook = test_hook;
    L->hookmask = LUA_MASKCALL;
    L->basehookcount = 7;
    lua_State *L1 = lua_newthread(L);
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_EQ(lua_tothread(L, -1), L1);
    EXPECT_EQ(G(L1), G(L));
    EXPECT_EQ(L1->hook, test_hook);
    EXPECT_EQ(L1->hookmask, LUA_MASKCALL);
    EXPECT_EQ(L1->basehookcount, 7);
    EXPECT_EQ(L1->hookcount, 7);
    EXPECT_EQ(L1->stacksize, 40);
    EXPECT_EQ(L1->nny, 1);
    EXPECT_EQ(L1->status, LUA_OK);
    EXPECT_EQ(lua_pushthread(L1), 0);
    EXPECT_EQ(lua_pushthread(L), 1);
    // Values on the thread's stack live as long as the thread.
    lua_pushstring(L1, "kept on the coroutine stack, long enough to be a long string");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_STREQ(lua_tostring(L1, -1), "kept on the coroutine stack, long enough to be a long string");
    // Dropping the thread from L's stack leaves it unreachable, so the next collection frees
    // exactly one thread object.
    lua_settop(L, 0);
    int threads_before = s.alloc.live_of_kind(LUA_TTHREAD);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(s.alloc.live_of_kind(LUA_TTHREAD), threads_before - 1);
}

TEST(LuaState, ResetCallStateKeepsTheStack) {
    test_state s;
    lua_State *L = s.L;
    lua_State *L1 = lua_newthread(L);
    lua_pushinteger(L1, 1);
    lua_pushinteger(L1, 2);
    // A hand-built yielded frame: an extra CallInfo whose function is the value on top, with
    // status LUA_YIELD.
    CallInfo *ci = luaE_extendCI(L1);
    ci->func = L1->top - 1;
    ci->top = L1->top + LUA_MINSTACK;
    ci->callstatus = 0;
    L1->ci = ci;
    L1->status = LUA_YIELD;
    StkId top = L1->top;
    // The reset drops the frame and the yield status but keeps both stack values and the CallInfo
    // list.
    lua_reset_call_state_vemox(L1);
    EXPECT_EQ(L1->status, LUA_OK);
    EXPECT_EQ(L1->ci, &L1->base_ci);
    EXPECT_EQ(L1->top, top);
    EXPECT_EQ(lua_gettop(L1), 2);
    EXPECT_EQ(L1->base_ci.next, ci);  // kept for reuse
}

TEST(LuaState, CloseNeverRunsFinalizers) {
    // A static counter, since the finalizer must be a captureless lambda to convert to
    // lua_CFunction.
    static int finalized = 0;
    finalized = 0;
    test_state s;
    lua_State *L = s.L;
    lua_newtable(L);  // the object, kept reachable until close
    lua_newtable(L);  // its metatable
    lua_pushcfunction(L, [](lua_State *) {
        finalized++;
        return 0;
    });
    // __gc is stored in the metatable before lua_setmetatable, the point at which Lua 5.2 marks an
    // object for finalization.
    lua_pushstring(L, "__gc");
    lua_insert(L, -2);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
    // The table is still reachable when close runs, yet its finalizer is not called.
    s.close();
    EXPECT_EQ(finalized, 0);
    EXPECT_TRUE(s.alloc.live.empty());
}
