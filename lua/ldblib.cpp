// The debug library. Levels, indices and counts are integer parts of numbers;
// lines and counts come back as whole numbers.
#include "lua/ldblib.h"

#include <cstdio>
#include <cstring>

#include "lua/lauxlib.h"

// Registry field of the table that maps each coroutine to its script hook.
static const char kHookKey[] = "_HKEY";

static int db_getregistry(lua_State *L) {
    lua_pushvalue(L, LUA_REGISTRYINDEX);
    return 1;
}

static int db_getmetatable(lua_State *L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) lua_pushnil(L);
    return 1;
}

// Trimming to two arguments leaves the metatable on top for lua_setmetatable to pop, so argument 1
// is what gets returned.
static int db_setmetatable(lua_State *L) {
    int t = lua_type(L, 2);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

// Anything but a full userdata yields nil rather than an error, light userdata included.
static int db_getuservalue(lua_State *L) {
    if (lua_type(L, 1) != LUA_TUSERDATA)
        lua_pushnil(L);
    else
        lua_getuservalue(L, 1);
    return 1;
}

static int db_setuservalue(lua_State *L) {
    // An absent value is filled with nil by settop, which clears the user value.
    if (lua_type(L, 1) == LUA_TLIGHTUSERDATA) luaL_argerror(L, 1, "full userdata expected, got light userdata");
    luaL_checktype(L, 1, LUA_TUSERDATA);
    if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TTABLE);
    lua_settop(L, 2);
    lua_setuservalue(L, 1);
    return 1;
}

// An optional coroutine as the first argument shifts the others by one.
static lua_State *getthread(lua_State *L, int *arg) {
    // arg is 1 when argument 1 names a coroutine and 0 otherwise; every later argument index is
    // arg + n.
    if (lua_isthread(L, 1)) {
        *arg = 1;
        return lua_tothread(L, 1);
    }
    *arg = 0;
    return L;
}

// Each helper stores one value into the table just below it, so the result table must be on top of
// L when they run.
static void settabss(lua_State *L, const char *i, const char *v) {
    lua_pushstring(L, v);
    lua_setfield(L, -2, i);
}

static void settabsi(lua_State *L, const char *i, int v) {
    lua_pushinteger(L, v);
    lua_setfield(L, -2, i);
}

static void settabsb(lua_State *L, const char *i, int v) {
    lua_pushboolean(L, v);
    lua_setfield(L, -2, i);
}

// Moves the value that lua_getinfo pushed on L1 into the table on L.
static void treatstackoption(lua_State *L, lua_State *L1, const char *fname) {
    // On one stack the value sits below the table, so [v, T] becomes [v, T, v] and then [T, v],
    // ready for setfield.
    if (L == L1) {
        lua_pushvalue(L, -2);
        lua_remove(L, -3);
    } else {
        lua_xmove(L1, L, 1);
    }
    lua_setfield(L, -2, fname);
}

static int db_getinfo(lua_State *L) {
    lua_Debug ar;
    int arg;
    lua_State *L1 = getthread(L, &arg);
    const char *options = luaL_optstring(L, arg + 2, "flnStu");
    if (lua_isnumber(L, arg + 1)) {
        if (!lua_getstack(L1, static_cast<int>(lua_tointeger(L, arg + 1)), &ar)) {
            lua_pushnil(L);  // a level outside the stack
            return 1;
        }
    } else if (lua_isfunction(L, arg + 1)) {
        // The '>' prefix makes lua_getinfo pop the function from L1; keeping the formatted string
        // on L's stack keeps options valid.
        lua_pushfstring(L, ">%s", options);
        options = lua_tostring(L, -1);
        lua_pushvalue(L, arg + 1);
        lua_xmove(L, L1, 1);
    } else {
        return luaL_argerror(L, arg + 1, "function or level expected");
    }
    if (!lua_getinfo(L1, options, &ar)) return luaL_argerror(L, arg + 2, "invalid option");
    lua_createtable(L, 0, 2);
    if (strchr(options, 'S')) {
        settabss(L, "source", ar.source);
        settabss(L, "short_src", ar.short_src);
        settabsi(L, "linedefined", ar.linedefined);
        settabsi(L, "lastlinedefined", ar.lastlinedefined);
        settabss(L, "what", ar.what);
    }
    if (strchr(options, 'l')) settabsi(L, "currentline", ar.currentline);
    if (strchr(options, 'u')) {
        settabsi(L, "nups", ar.nups);
        settabsi(L, "nparams", ar.nparams);
        settabsb(L, "isvararg", ar.isvararg);
    }
    if (strchr(options, 'n')) {
        settabss(L, "name", ar.name);
        settabss(L, "namewhat", ar.namewhat);
    }
    if (strchr(options, 't')) settabsb(L, "istailcall", ar.istailcall);
    // 'L' goes before 'f' because lua_getinfo pushed the function first and the line table above
    // it.
    if (strchr(options, 'L')) treatstackoption(L, L1, "activelines");
    if (strchr(options, 'f')) treatstackoption(L, L1, "func");
    return 1;
}

static int db_getlocal(lua_State *L) {
    int arg;
    lua_State *L1 = getthread(L, &arg);
    lua_Debug ar;
    int nvar = luaL_checkint(L, arg + 2);
    // A null record makes lua_getlocal name only the parameters of the function copy on top; nil
    // means there is no such parameter.
    if (lua_isfunction(L, arg + 1)) {  // a parameter name
        lua_pushvalue(L, arg + 1);
        lua_pushstring(L, lua_getlocal(L, nullptr, nvar));
        return 1;
    }
    int level = luaL_checkint(L, arg + 1);
    if (!lua_getstack(L1, level, &ar)) return luaL_argerror(L, arg + 1, "level out of range");
    // A negative nvar reaches the varargs; the results are the name, then the value moved over
    // from L1.
    const char *name = lua_getlocal(L1, &ar, nvar);
    if (name) {
        lua_xmove(L1, L, 1);
        lua_pushstring(L, name);
        lua_pushvalue(L, -2);
        return 2;
    }
    lua_pushnil(L);
    return 1;
}

static int db_setlocal(lua_State *L) {
    int arg;
    lua_State *L1 = getthread(L, &arg);
    lua_Debug ar;
    if (!lua_getstack(L1, luaL_checkint(L, arg + 1), &ar)) return luaL_argerror(L, arg + 1, "level out of range");
    luaL_checkany(L, arg + 3);
    // The new value moves to L1, where lua_setlocal consumes it even when nvar names nothing, and
    // that case gives a nil result.
    lua_settop(L, arg + 3);
    lua_xmove(L, L1, 1);
    lua_pushstring(L, lua_setlocal(L1, &ar, luaL_checkint(L, arg + 2)));
    return 1;
}

static int auxupvalue(lua_State *L, int get) {
    int n = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TFUNCTION);
    const char *name = get ? lua_getupvalue(L, 1, n) : lua_setupvalue(L, 1, n);
    if (name == nullptr) return 0;
    lua_pushstring(L, name);
    // For get, [f, n, v, name] becomes [f, n, name, v], two results; for set, the value was
    // already popped and the name alone is returned. An unknown index returns nothing.
    lua_insert(L, -(get + 1));
    return get + 1;
}

static int db_getupvalue(lua_State *L) { return auxupvalue(L, 1); }

static int db_setupvalue(lua_State *L) {
    luaL_checkany(L, 3);
    return auxupvalue(L, 0);
}

static int checkupval(lua_State *L, int argf, int argnup) {
    lua_Debug ar;
    int nup = luaL_checkint(L, argnup);
    luaL_checktype(L, argf, LUA_TFUNCTION);
    lua_pushvalue(L, argf);
    lua_getinfo(L, ">u", &ar);
    // Only nups is read, so a closure with two upvalues rejects 0 and 3.
    luaL_argcheck(L, 1 <= nup && nup <= ar.nups, argnup, "invalid upvalue index");
    return nup;
}

static int db_upvalueid(lua_State *L) {
    int n = checkupval(L, 1, 2);
    lua_pushlightuserdata(L, lua_upvalueid(L, 1, n));
    return 1;
}

static int db_upvaluejoin(lua_State *L) {
    int n1 = checkupval(L, 1, 2);
    int n2 = checkupval(L, 3, 4);
    luaL_argcheck(L, !lua_iscfunction(L, 1), 1, "Lua function expected");
    luaL_argcheck(L, !lua_iscfunction(L, 3), 3, "Lua function expected");
    // Afterwards upvalue n1 of argument 1 refers to upvalue n2 of argument 3.
    lua_upvaluejoin(L, 1, n1, 3, n2);
    return 0;
}

// ---------------------------------------------------------------------------
// Hooks, kept in a registry table with weak keys, by coroutine.

static int gethooktable(lua_State *L) { return luaL_getsubtable(L, LUA_REGISTRYINDEX, kHookKey); }

static void hookf(lua_State *L, lua_Debug *ar) {
    // Indexed by ar->event, so the order follows the event codes. Only a function stored for the
    // running coroutine is called, with the event name and the line, or nil for a negative line.
    static const char *const hooknames[] = {"call", "return", "line", "count", "tail call"};
    gethooktable(L);
    lua_pushthread(L);
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
        lua_pushstring(L, hooknames[ar->event]);
        if (ar->currentline >= 0)
            lua_pushinteger(L, ar->currentline);
        else
            lua_pushnil(L);
        lua_call(L, 2, 0);
    }
}

// A positive count adds the count event whatever the letters say, so ("cr", 10) gives call, return
// and count.
static int makemask(const char *smask, int count) {
    int mask = 0;
    if (strchr(smask, 'c')) mask |= LUA_MASKCALL;
    if (strchr(smask, 'r')) mask |= LUA_MASKRET;
    if (strchr(smask, 'l')) mask |= LUA_MASKLINE;
    if (count > 0) mask |= LUA_MASKCOUNT;
    return mask;
}

// Count has no letter, so at most three letters and a terminator go into buff; call plus line
// gives "cl".
static char *unmakemask(int mask, char *smask) {
    int i = 0;
    if (mask & LUA_MASKCALL) smask[i++] = 'c';
    if (mask & LUA_MASKRET) smask[i++] = 'r';
    if (mask & LUA_MASKLINE) smask[i++] = 'l';
    smask[i] = '\0';
    return smask;
}

static int db_sethook(lua_State *L) {
    int arg, mask, count;
    lua_Hook func;
    lua_State *L1 = getthread(L, &arg);
    // The nil left in slot arg + 1 is what the rawset below stores, erasing this coroutine's
    // entry.
    if (lua_isnoneornil(L, arg + 1)) {  // removes the hook
        lua_settop(L, arg + 1);
        func = nullptr;
        mask = 0;
        count = 0;
    } else {
        const char *smask = luaL_checkstring(L, arg + 2);
        luaL_checktype(L, arg + 1, LUA_TFUNCTION);
        count = luaL_optint(L, arg + 3, 0);
        func = hookf;
        // An empty mask with count 0 makes lua_sethook remove the hook, though the function is
        // still stored in the table.
        mask = makemask(smask, count);
    }
    // A return of 0 means the table was just created; it becomes its own metatable with weak keys,
    // so entries of collected coroutines can go.
    if (gethooktable(L) == 0) {  // new table: weak keys
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_pushvalue(L, -1);
        lua_setmetatable(L, -2);
    }
    lua_pushthread(L1);
    lua_xmove(L1, L, 1);
    lua_pushvalue(L, arg + 1);
    lua_rawset(L, -3);
    lua_sethook(L1, func, mask, count);
    return 0;
}

static int db_gethook(lua_State *L) {
    int arg;
    lua_State *L1 = getthread(L, &arg);
    char buff[5];
    int mask = lua_gethookmask(L1);
    lua_Hook hook = lua_gethook(L1);
    if (hook == nullptr) {
        lua_pushnil(L);
    } else if (hook != hookf) {
        lua_pushliteral(L, "external hook");
    } else {
        gethooktable(L);
        lua_pushthread(L1);
        lua_xmove(L1, L, 1);
        lua_rawget(L, -2);
        lua_remove(L, -2);
    }
    lua_pushstring(L, unmakemask(mask, buff));
    lua_pushinteger(L, lua_gethookcount(L1));
    return 3;
}

static int db_debug(lua_State *L) {
    for (;;) {
        char buffer[250];
        fputs("lua_debug> ", stderr);
        fflush(stderr);
        // Each line, up to 249 characters, runs as its own chunk, and a longer line is split
        // across reads. End of input or a line of exactly "cont" stops the loop.
        if (fgets(buffer, sizeof buffer, stdin) == nullptr || strcmp(buffer, "cont\n") == 0) return 0;
        if (luaL_loadbuffer(L, buffer, strlen(buffer), "=(debug command)") || lua_pcall(L, 0, 0, 0)) {
            fprintf(stderr, "%s\n", lua_tostring(L, -1));
            fflush(stderr);
        }
        // Clearing the stack keeps error messages from piling up across commands.
        lua_settop(L, 0);
    }
}

int db_traceback(lua_State *L) {
    int arg;
    lua_State *L1 = getthread(L, &arg);
    const char *msg = lua_tostring(L, arg + 1);
    // A number counts as text here and gets a traceback.
    if (msg == nullptr && !lua_isnoneornil(L, arg + 1)) {  // a message that is no text
        lua_pushvalue(L, arg + 1);
    } else {
        // Level 1 skips traceback's own frame; another coroutine starts at its level 0.
        int level = luaL_optint(L, arg + 2, (L == L1) ? 1 : 0);
        luaL_traceback(L, L1, msg, level);
    }
    return 1;
}

// The null pair at the end is the marker where luaL_newlib stops reading.
static const luaL_Reg db_funcs[] = {
    {"debug", db_debug},
    {"getuservalue", db_getuservalue},
    {"gethook", db_gethook},
    {"getinfo", db_getinfo},
    {"getlocal", db_getlocal},
    {"getregistry", db_getregistry},
    {"getmetatable", db_getmetatable},
    {"getupvalue", db_getupvalue},
    {"upvaluejoin", db_upvaluejoin},
    {"upvalueid", db_upvalueid},
    {"setuservalue", db_setuservalue},
    {"sethook", db_sethook},
    {"setlocal", db_setlocal},
    {"setmetatable", db_setmetatable},
    {"setupvalue", db_setupvalue},
    {"traceback", db_traceback},
    {nullptr, nullptr},
};

int luaopen_debug(lua_State *L) {
    luaL_newlib(L, db_funcs);
    return 1;
}
