// The coroutine functions.
//
// A coroutine cut by a forced yield (its cycle budget ran out, or a function
// it called asked for one) must not look like a yield to its resumer. Each
// thread records its own cut, so the resume functions tell a cut of the
// coroutine they resumed from any other: they then cut the resuming thread
// too (when it can yield) and resume the coroutine again once the resuming
// thread runs, so only the coroutine's own yields and returns come back.
#include "lua/lcorolib.h"

#include "lua/lauxlib.h"
#include "lua/lcpu.h"
#include "lua/lcut.h"
#include "lua/lstate.h"

static lua_State *getco(lua_State *L) {
    lua_State *co = lua_tothread(L, 1);
    luaL_argcheck(L, co, 1, "coroutine expected");
    return co;
}

// Resumes co with narg values already on its stack until it yields by
// itself, returns or fails, and gives lua_resume's status. When co is cut
// and L can yield, L is cut too; its continuation k resumes co again.
static int resume_uncut(lua_State *L, lua_State *co, int narg, lua_CFunction k) {
    for (;;) {
        lua_set_thread_superyielded(co, 0);
        int status = lua_resume(co, L, narg);
        narg = 0;  // a cut coroutine continues at its cut instruction
        if (status != LUA_YIELD || !lua_get_thread_superyielded(co)) return status;
        if (L->nny == 0) {
            lua_set_thread_superyielded(L, 1);
            lua_yieldk(L, 0, 0, k);
        }
        // L is inside a native call: a run on a fiber ends the slice here.
        lua_cut_park(L);
    }
}

// Moves the results of a finished resume to L: their count, or -1 with the
// error value on L.
static int take_results(lua_State *L, lua_State *co, int status) {
    if (status == LUA_OK || status == LUA_YIELD) {
        int nres = lua_gettop(co);
        if (!lua_checkstack(L, nres + 1)) {
            lua_pop(co, nres);
            lua_pushliteral(L, "corolib: too many results to resume");
            return -1;
        }
        lua_xmove(co, L, nres);
        return nres;
    }
    lua_xmove(co, L, 1);  // the error value
    return -1;
}

// The resume step shared by resume and wrapped functions: moves narg
// arguments from L to co and resumes it.
static int auxresume(lua_State *L, lua_State *co, int narg, lua_CFunction k) {
    if (!lua_checkstack(co, narg)) {
        lua_pushliteral(L, "corolib: too many arguments to resume");
        return -1;
    }
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushliteral(L, "corolib: cannot resume dead coroutine");
        return -1;
    }
    lua_xmove(L, co, narg);
    return take_results(L, co, resume_uncut(L, co, narg, k));
}

static int resume_results(lua_State *L, int r) {
    if (r < 0) {
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;  // false, error value
    }
    lua_pushboolean(L, 1);
    lua_insert(L, -(r + 1));
    return r + 1;  // true, results
}

static int coresume_cont(lua_State *L) {
    lua_State *co = lua_tothread(L, 1);
    return resume_results(L, take_results(L, co, resume_uncut(L, co, 0, coresume_cont)));
}

int luaB_coresume(lua_State *L) {
    lua_State *co = getco(L);
    return resume_results(L, auxresume(L, co, lua_gettop(L) - 1, coresume_cont));
}

static int wrap_results(lua_State *L, int r) {
    if (r < 0) {
        if (lua_isstring(L, -1)) {  // the caller's position in front
            luaL_where(L, 1);
            lua_insert(L, -2);
            lua_concat(L, 2);
        }
        return lua_error(L);
    }
    return r;
}

static int auxwrap_cont(lua_State *L) {
    lua_State *co = lua_tothread(L, lua_upvalueindex(1));
    return wrap_results(L, take_results(L, co, resume_uncut(L, co, 0, auxwrap_cont)));
}

int luaB_auxwrap(lua_State *L) {
    lua_State *co = lua_tothread(L, lua_upvalueindex(1));
    return wrap_results(L, auxresume(L, co, lua_gettop(L), auxwrap_cont));
}

int luaB_cocreate(lua_State *L) {
    luaL_checktype(L, 1, LUA_TFUNCTION);
    lua_State *NL = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, NL, 1);  // the body waits on the new thread's stack
    return 1;
}

int luaB_cowrap(lua_State *L) {
    luaB_cocreate(L);
    lua_pushcclosure(L, luaB_auxwrap, 1);
    return 1;
}

int luaB_yield(lua_State *L) { return lua_yield(L, lua_gettop(L)); }

int luaB_costatus(lua_State *L) {
    lua_State *co = getco(L);
    if (L == co) {
        lua_pushliteral(L, "running");
        return 1;
    }
    switch (lua_status(co)) {
        case LUA_YIELD:
            lua_pushliteral(L, "suspended");
            break;
        case LUA_OK: {
            lua_Debug ar;
            if (lua_getstack(co, 0, &ar) > 0)  // it resumed another coroutine
                lua_pushliteral(L, "normal");
            else if (lua_gettop(co) == 0)
                lua_pushliteral(L, "dead");
            else
                lua_pushliteral(L, "suspended");  // not started yet
            break;
        }
        default:
            lua_pushliteral(L, "dead");
            break;
    }
    return 1;
}

int luaB_corunning(lua_State *L) {
    int ismain = lua_pushthread(L);
    lua_pushboolean(L, ismain);
    return 2;
}

static const luaL_Reg co_funcs[] = {
    {"create", luaB_cocreate}, {"resume", luaB_coresume}, {"running", luaB_corunning},
    {"status", luaB_costatus}, {"wrap", luaB_cowrap},     {"yield", luaB_yield},
    {nullptr, nullptr},
};

int luaopen_coroutine(lua_State *L) {
    luaL_newlib(L, co_funcs);
    return 1;
}
