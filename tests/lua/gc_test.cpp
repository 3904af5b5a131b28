// The collector: freeing, incremental and generational cycles, barriers,
// weak tables and the separation of objects with __gc.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "lua/lfunc.h"
#include "lua_test_state.h"

namespace {

void push_garbage(lua_State *L, int n) {
    for (int i = 0; i < n; i++) {
        lua_newtable(L);
        lua_pushstring(L, ("garbage " + std::to_string(i)).c_str());
        lua_rawseti(L, -2, 1);
        lua_newuserdata(L, 32);
        lua_rawseti(L, -2, 2);
        lua_pop(L, 1);
    }
}

void set_mode(lua_State *L, int idx, const char *mode) {
    idx = lua_absindex(L, idx);
    lua_newtable(L);
    lua_pushstring(L, "__mode");
    lua_pushstring(L, mode);
    lua_rawset(L, -3);
    lua_setmetatable(L, idx);
}

int finalizer_calls = 0;
int count_finalizer(lua_State *) {
    finalizer_calls++;
    return 0;
}

// Gives the table on top a metatable with a __gc field.
void set_gc_metatable(lua_State *L) {
    lua_newtable(L);
    lua_pushstring(L, "__gc");
    lua_pushcfunction(L, count_finalizer);
    lua_rawset(L, -3);
    lua_setmetatable(L, -2);
}

}  // namespace

TEST(LuaGc, FullCollectionFreesUnreachableObjects) {
    test_state s;
    lua_State *L = s.L;
    lua_gc(L, LUA_GCCOLLECT, 0);
    size_t baseline = s.alloc.live.size();
    lua_gc(L, LUA_GCSTOP, 0);
    push_garbage(L, 500);
    EXPECT_GT(s.alloc.live.size(), baseline + 1000);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(s.alloc.live.size(), baseline);
    // The interpreter's count is exactly what the allocator holds.
    EXPECT_EQ(gettotalbytes(G(L)), s.alloc.live_bytes);
    size_t bytes = static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
    EXPECT_EQ(bytes, s.alloc.live_bytes);
}

TEST(LuaGc, IncrementalStepReportsTheEndOfEachCycle) {
    test_state s;
    lua_State *L = s.L;
    lua_gc(L, LUA_GCCOLLECT, 0);
    size_t baseline = s.alloc.live.size();
    lua_newtable(L);  // live data the cycle must keep
    for (int i = 1; i <= 300; i++) {
        lua_pushstring(L, ("kept " + std::to_string(i)).c_str());
        lua_rawseti(L, 1, i);
    }
    size_t kept = s.alloc.live.size() - baseline;
    push_garbage(L, 300);
    int cycles = 0, steps = 0;
    while (cycles < 2) {
        int ended = lua_gc(L, LUA_GCSTEP, 0);
        steps++;
        EXPECT_EQ(ended == 1, G(L)->gcstate == GCSpause);
        cycles += ended;
        ASSERT_LT(steps, 100000);
    }
    EXPECT_GT(steps, 4);  // the work was spread over several steps
    EXPECT_EQ(s.alloc.live.size(), baseline + kept);
    for (int i = 1; i <= 300; i++) {
        lua_rawgeti(L, 1, i);
        EXPECT_EQ(lua_tostring(L, -1), "kept " + std::to_string(i));
        lua_pop(L, 1);
    }
}

// Mutates a tree of tables between small collector steps; every stored
// object must survive (a missed barrier shows as a use after free).
static void mutate_between_steps(lua_State *L, int mode) {
    lua_gc(L, mode, 0);
    lua_newtable(L);
    int root = lua_gettop(L);
    std::mt19937 rng(99);
    for (int round = 0; round < 3000; round++) {
        int slot = static_cast<int>(rng() % 64) + 1;
        switch (rng() % 4) {
            case 0:  // a new table under an old one
                lua_rawgeti(L, root, slot);
                if (!lua_istable(L, -1)) {
                    lua_pop(L, 1);
                    lua_newtable(L);
                    lua_pushvalue(L, -1);
                    lua_rawseti(L, root, slot);
                }
                lua_newtable(L);
                lua_pushstring(L, ("leaf " + std::to_string(round)).c_str());
                lua_rawseti(L, -2, 1);
                lua_rawseti(L, -2, static_cast<int>(rng() % 8) + 1);
                lua_pop(L, 1);
                break;
            case 1:  // drop a subtree
                lua_pushnil(L);
                lua_rawseti(L, root, slot);
                break;
            case 2: {  // a userdata whose user value and metatable are new
                lua_newuserdata(L, 8);
                lua_newtable(L);
                lua_pushstring(L, ("uv " + std::to_string(round)).c_str());
                lua_rawseti(L, -2, 1);
                lua_setuservalue(L, -2);
                lua_newtable(L);
                lua_setmetatable(L, -2);
                lua_rawseti(L, root, slot);
                break;
            }
            default:
                push_garbage(L, 3);
        }
        lua_gc(L, LUA_GCSTEP, 0);
    }
    // Walk everything that is still stored.
    for (int slot = 1; slot <= 64; slot++) {
        lua_rawgeti(L, root, slot);
        if (lua_istable(L, -1)) {
            for (int i = 1; i <= 8; i++) {
                lua_rawgeti(L, -1, i);
                if (lua_istable(L, -1)) {
                    lua_rawgeti(L, -1, 1);
                    EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("leaf ", 0), 0u);
                    lua_pop(L, 1);
                }
                lua_pop(L, 1);
            }
        } else if (lua_isuserdata(L, -1)) {
            lua_getuservalue(L, -1);
            lua_rawgeti(L, -1, 1);
            EXPECT_EQ(std::string(lua_tostring(L, -1)).rfind("uv ", 0), 0u);
            lua_pop(L, 2);
            EXPECT_EQ(lua_getmetatable(L, -1), 1);
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, root - 1);
}

TEST(LuaGc, IncrementalBarriersKeepStoredObjects) {
    test_state s;
    lua_gc(s.L, LUA_GCSETSTEPMUL, 40);  // many short steps
    mutate_between_steps(s.L, LUA_GCINC);
    s.close();
    EXPECT_TRUE(s.alloc.errors.empty()) << s.alloc.errors[0];
}

TEST(LuaGc, GenerationalModeCollectsYoungObjectsAndKeepsOldOnes) {
    test_state s;
    lua_State *L = s.L;
    mutate_between_steps(L, LUA_GCGEN);
    EXPECT_EQ(G(L)->gckind, KGC_GEN);
    EXPECT_EQ(G(L)->gcstate, GCSpropagate);
    lua_gc(L, LUA_GCCOLLECT, 0);
    size_t baseline = s.alloc.live.size();
    push_garbage(L, 200);
    // Minor cycles free the young garbage; what turned old while it was
    // still on the stack waits for a major collection.
    for (int i = 0; i < 4; i++) lua_gc(L, LUA_GCSTEP, 0);
    EXPECT_LE(s.alloc.live.size(), baseline + 40);
    // Back to incremental: everything is white again and collectable.
    lua_gc(L, LUA_GCINC, 0);
    EXPECT_EQ(G(L)->gckind, KGC_NORMAL);
    EXPECT_EQ(G(L)->gcstate, GCSpause);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(s.alloc.live.size(), baseline);
    s.close();
    EXPECT_TRUE(s.alloc.live.empty());
}

TEST(LuaGc, WeakValuesAreClearedButStringsStay) {
    test_state s;
    lua_State *L = s.L;
    lua_newtable(L);
    set_mode(L, -1, "v");
    lua_newtable(L);  // only in the weak table
    lua_rawseti(L, 1, 1);
    lua_pushstring(L, "a string value, never weak, long enough to be long");
    lua_rawseti(L, 1, 2);
    lua_newtable(L);  // also anchored on the stack
    lua_pushvalue(L, -1);
    lua_rawseti(L, 1, 3);
    lua_pushstring(L, "key");
    lua_newtable(L);  // in the hash part, only in the weak table
    lua_rawset(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    lua_rawgeti(L, 1, 1);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_rawgeti(L, 1, 2);
    EXPECT_TRUE(lua_isstring(L, -1));
    lua_rawgeti(L, 1, 3);
    EXPECT_TRUE(lua_istable(L, -1));
    lua_pushstring(L, "key");
    lua_rawget(L, 1);
    EXPECT_TRUE(lua_isnil(L, -1));
}

TEST(LuaGc, WeakKeysActAsEphemerons) {
    test_state s;
    lua_State *L = s.L;
    lua_newtable(L);
    set_mode(L, -1, "k");
    // A key reachable only through its own value: both go.
    lua_newtable(L);       // key
    lua_newtable(L);       // value
    lua_pushvalue(L, -2);  // value[1] = key
    lua_rawseti(L, -2, 1);
    lua_rawset(L, 1);
    // A key anchored elsewhere keeps its value.
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_newtable(L);
    lua_rawset(L, 1);  // t[anchored] = {}
    // A string key is never weak.
    lua_pushstring(L, "name");
    lua_newtable(L);
    lua_rawset(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    int entries = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        entries++;
        EXPECT_TRUE(lua_istable(L, -1));
        lua_pop(L, 1);
    }
    EXPECT_EQ(entries, 2);
    lua_pushvalue(L, 2);
    lua_rawget(L, 1);
    EXPECT_TRUE(lua_istable(L, -1));
}

TEST(LuaGc, AllWeakTablesLoseUnmarkedEntries) {
    test_state s;
    lua_State *L = s.L;
    lua_newtable(L);
    set_mode(L, -1, "kv");
    lua_newtable(L);
    lua_pushboolean(L, 1);
    lua_rawset(L, 1);  // weak key
    lua_pushboolean(L, 1);
    lua_newtable(L);
    lua_rawset(L, 1);  // weak value
    lua_pushnumber(L, 0x8000);
    lua_pushstring(L, "stays");
    lua_rawset(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    int entries = 0;
    lua_pushnil(L);
    while (lua_next(L, 1)) {
        entries++;
        lua_pop(L, 1);
    }
    EXPECT_EQ(entries, 1);
}

TEST(LuaGc, ObjectsWithGcSurviveOneCycleAndAreNeverFinalized) {
    test_state s;
    lua_State *L = s.L;
    finalizer_calls = 0;
    lua_gc(L, LUA_GCCOLLECT, 0);
    int tables = s.alloc.live_of_kind(LUA_TTABLE);
    lua_newtable(L);
    set_gc_metatable(L);
    EXPECT_TRUE(testbit(gch(gcvalue(L->top - 1))->marked, SEPARATED));
    lua_pop(L, 1);
    EXPECT_EQ(s.alloc.live_of_kind(LUA_TTABLE), tables + 2);
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Kept for finalization, with its metatable.
    EXPECT_EQ(s.alloc.live_of_kind(LUA_TTABLE), tables + 2);
    EXPECT_TRUE(G(L)->tobefnz == nullptr);
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(s.alloc.live_of_kind(LUA_TTABLE), tables);
    EXPECT_EQ(finalizer_calls, 0);
}

TEST(LuaGc, StoppedCollectorOnlyMovesTheDebt) {
    test_state s;
    lua_State *L = s.L;
    EXPECT_EQ(lua_gc(L, LUA_GCSTOP, 0), 0);
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 0);
    push_garbage(L, 50);
    lu_mem total = gettotalbytes(G(L));
    int state = G(L)->gcstate;
    luaC_step(L);
    EXPECT_EQ(G(L)->GCdebt, -GCSTEPSIZE);
    EXPECT_EQ(GCSTEPSIZE, static_cast<l_mem>(sizeof(void *) == 8 ? 2400 : 1600));
    EXPECT_EQ(gettotalbytes(G(L)), total);
    EXPECT_EQ(G(L)->gcstate, state);
    EXPECT_EQ(lua_gc(L, LUA_GCRESTART, 0), 0);
    EXPECT_EQ(G(L)->GCdebt, 0);
    EXPECT_EQ(lua_gc(L, LUA_GCISRUNNING, 0), 1);
}

TEST(LuaGc, TuningCallsReturnTheOldValues) {
    test_state s;
    lua_State *L = s.L;
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 150), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 200), 150);
    EXPECT_EQ(lua_gc(L, LUA_GCSETSTEPMUL, 300), 200);
    EXPECT_EQ(lua_gc(L, LUA_GCSETMAJORINC, 100), 200);
    EXPECT_EQ(lua_gc(L, 12, 0), -1);
    EXPECT_EQ(lua_gc(L, -1, 0), -1);
}

TEST(LuaGc, UpvaluesKeepTheirValuesOpenAndClosed) {
    test_state s;
    lua_State *L = s.L;
    Closure *cl = luaF_newLclosure(L, 1);
    setclLvalue(L, L->top, &cl->l);
    api_incr_top(L);
    lua_newtable(L);
    lua_pushstring(L, "captured");
    lua_rawseti(L, -2, 1);
    cl->l.upvals[0] = luaF_findupval(L, L->top - 1);
    EXPECT_EQ(luaF_findupval(L, L->top - 1), cl->l.upvals[0]);
    lua_gc(L, LUA_GCCOLLECT, 0);
    luaF_close(L, L->top - 1);  // the slot goes away; the value moves in
    lua_pop(L, 1);
    lua_gc(L, LUA_GCCOLLECT, 0);
    TValue *v = cl->l.upvals[0]->v;
    ASSERT_TRUE(ttistable(v));
    EXPECT_STREQ(svalue(luaH_getint(hvalue(v), 1)), "captured");
}

TEST(LuaGc, EmergencyCollectionLeavesTablesAndStacksTheirSize) {
    test_state s;
    lua_State *L = s.L;
    lua_gc(L, LUA_GCSTOP, 0);  // keep the garbage and the stack for the collection below
    lua_State *L1 = lua_newthread(L);
    ASSERT_TRUE(lua_checkstack(L1, 300));  // grows its stack
    for (int i = 0; i < 300; i++) lua_pushinteger(L1, i);
    lua_settop(L1, 0);
    L1->ci->top = L1->top + LUA_MINSTACK;  // the frame that needed them is over
    for (int i = 0; i < 300; i++) {
        lua_pushstring(L, ("transient " + std::to_string(i)).c_str());
        lua_pop(L, 1);
    }
    lua_gc(L, LUA_GCRESTART, 0);
    int buckets = G(L)->strt.size;
    int stack = L1->stacksize;
    s.alloc.fail_next = 1;
    int status = run_protected(L, [&] { luaS_newudata(L, 64, nullptr); });
    EXPECT_EQ(status, LUA_OK);
    EXPECT_EQ(G(L)->gckind, KGC_NORMAL);  // restored after the emergency
    EXPECT_EQ(G(L)->strt.size, buckets);
    EXPECT_EQ(L1->stacksize, stack);
    // An ordinary collection trims both.
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_LT(G(L)->strt.size, buckets);
    EXPECT_LT(L1->stacksize, stack);
}

// Closures capture slots of coroutine stacks; the slots change and close
// while the collector is in the middle of its cycles.
TEST(LuaGc, OpenUpvaluesSurviveIncrementalCycles) {
    for (int mode : {LUA_GCINC, LUA_GCGEN}) {
        test_state s;
        lua_State *L = s.L;
        lua_gc(L, mode, 0);
        lua_gc(L, LUA_GCSETSTEPMUL, 40);
        std::mt19937 rng(7);
        lua_newtable(L);  // 1: the closures
        lua_State *co = lua_newthread(L);  // 2
        ASSERT_TRUE(lua_checkstack(co, 40));
        for (int round = 0; round < 600; round++) {
            if (lua_gettop(co) < 30) {
                // A new table in a fresh slot, captured by a new closure.
                lua_newtable(co);
                lua_pushinteger(co, round);
                lua_rawseti(co, -2, 1);
                Closure *cl = luaF_newLclosure(L, 1);
                setclLvalue(L, L->top, &cl->l);
                api_incr_top(L);
                cl->l.upvals[0] = luaF_findupval(co, co->top - 1);
                lua_rawseti(L, 1, static_cast<int>(rng() % 50) + 1);
            }
            if (rng() % 3 == 0 && lua_gettop(co) > 0) {
                luaF_close(co, co->top - 1);  // the slot's value moves into its upvalue
                lua_pop(co, 1);
            }
            lua_gc(L, LUA_GCSTEP, 0);
        }
        luaF_close(co, co->stack);
        lua_settop(co, 0);
        lua_gc(L, LUA_GCCOLLECT, 0);
        for (int i = 1; i <= 50; i++) {
            lua_rawgeti(L, 1, i);
            if (!lua_isnil(L, -1)) {
                UpVal *uv = clLvalue(L->top - 1)->upvals[0];
                ASSERT_EQ(uv->v, &uv->u.value);  // closed
                ASSERT_TRUE(ttistable(uv->v));
                EXPECT_TRUE(ttisnumber(luaH_getint(hvalue(uv->v), 1)));
            }
            lua_pop(L, 1);
        }
    }
}
