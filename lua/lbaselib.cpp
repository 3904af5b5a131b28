// The base library.
#include "lua/lbaselib.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "lua/lauxlib.h"
#include "lua/lcpu.h"
#include "lua/lnum.h"

// Calls the global tostring on each argument in turn and writes the texts to stdout, separated by
// tabs and ended by a newline. The tostring found at the start of the call sits on the stack above
// the arguments and is used for all of them.
int luaB_print(lua_State *L) {
    int n = lua_gettop(L);
    lua_getglobal(L, "tostring");
    for (int i = 1; i <= n; i++) {
        // A fresh copy of tostring and the argument are pushed for each call because lua_call
        // consumes both; the one result is popped after writing, so each turn starts again with n
        // + 1 values.
        lua_pushvalue(L, -1);  // tostring
        lua_pushvalue(L, i);
        lua_call(L, 1, 1);
        size_t l;
        const char *s = lua_tolstring(L, -1, &l);
        // A result that is neither string nor number leaves s null and stops the print with an
        // error; texts already written stay written.
        if (s == nullptr) return luaL_error(L, "'tostring' must return a string to 'print'");
        if (i > 1) fputc('\t', stdout);
        fwrite(s, 1, l, stdout);
        lua_pop(L, 1);
    }
    fputc('\n', stdout);
    fflush(stdout);
    return 0;
}

// tonumber with a base: the raw value of the numeral, or nil.
static int tonumber_base(lua_State *L) {
    size_t l;
    const char *s = luaL_checklstring(L, 1, &l);
    const char *e = s + l;
    int base = luaL_checkint(L, 2);
    luaL_argcheck(L, 2 <= base && base <= 36, 2, "base out of range");
    // Leading and trailing whitespace is skipped. The *s != '\0' test is needed because strchr
    // also matches the terminator of spaces, so a zero byte would otherwise count as a space.
    static const char spaces[] = " \f\n\r\t\v";
    while (s < e && *s != '\0' && strchr(spaces, *s)) s++;
    bool neg = false;
    if (s < e && *s == '-') {
        s++;
        neg = true;
    } else if (s < e && *s == '+') {
        s++;
    }
    // At least one alphanumeric character is required. Letters count from 10 in either case, so in
    // base 16 "ff" gives 15 * 16 + 15 = 255.
    if (s < e && isalnum(static_cast<unsigned char>(*s))) {
        uint32_t n = 0;
        do {
            unsigned char c = static_cast<unsigned char>(*s);
            int digit = isdigit(c) ? c - '0' : toupper(c) - 'A' + 10;
            // The first character that is not a digit of the base ends the numeral; the s == e
            // check below then yields nil, as for "1z" in base 10.
            if (digit >= base) break;
            // The sum wraps modulo 2^32 on overflow, and a minus sign negates in unsigned
            // arithmetic, so "-1" becomes 0xFFFFFFFF before the conversion.
            n = n * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
            s++;
        } while (s < e && isalnum(static_cast<unsigned char>(*s)));
        while (s < e && *s != '\0' && strchr(spaces, *s)) s++;
        // A numeral is accepted only if, after trailing spaces, it reaches the end of the string.
        if (s == e) {
            lua_pushnumber(L, static_cast<lua_Number>(neg ? 0u - n : n));
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

// Without a base, a number or a string convertible to one comes back as a number and anything else
// as nil. A call with no argument at all is an error raised by luaL_checkany.
int luaB_tonumber(lua_State *L) {
    // A nil second argument counts as no base.
    if (!lua_isnoneornil(L, 2)) return tonumber_base(L);
    int isnum;
    lua_Number n = lua_tonumberx(L, 1, &isnum);
    if (isnum) {
        lua_pushnumber(L, n);
        return 1;
    }
    luaL_checkany(L, 1);
    lua_pushnil(L);
    return 1;
}

// Raises argument 1 as the error value. A string or number message gets the position at the given
// level as a prefix; level 1 is the default, and 0 or less leaves the message unchanged.
int luaB_error(lua_State *L) {
    int level = luaL_optint(L, 2, 1);
    // Drops the level and any other arguments so that only the message is left for lua_concat and
    // lua_error.
    lua_settop(L, 1);
    if (lua_isstring(L, 1) && level > 0) {
        luaL_where(L, level);
        lua_pushvalue(L, 1);
        lua_concat(L, 2);
    }
    return lua_error(L);
}

int luaB_getmetatable(lua_State *L) {
    luaL_checkany(L, 1);
    if (!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    // luaL_getmetafield pushes the field only when it exists, so the value at the top is either
    // the __metatable field or the metatable itself.
    luaL_getmetafield(L, 1, "__metatable");
    return 1;  // the __metatable field, or the metatable itself
}

int luaB_setmetatable(lua_State *L) {
    int t = lua_type(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_argcheck(L, t == LUA_TNIL || t == LUA_TTABLE, 2, "nil or table expected");
    // A metatable with a __metatable field can be neither replaced nor removed, not even with nil.
    if (luaL_getmetafield(L, 1, "__metatable")) return luaL_error(L, "cannot change a protected metatable");
    // Leaves the new metatable on top for lua_setmetatable, which pops it; the table in slot 1 is
    // then the single result.
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

int luaB_rawequal(lua_State *L) {
    luaL_checkany(L, 1);
    luaL_checkany(L, 2);
    lua_pushboolean(L, lua_rawequal(L, 1, 2));
    return 1;
}

int luaB_rawlen(lua_State *L) {
    int t = lua_type(L, 1);
    // Only tables and strings have a raw length; __len is never consulted.
    luaL_argcheck(L, t == LUA_TTABLE || t == LUA_TSTRING, 1, "table or string expected");
    lua_pushinteger(L, static_cast<lua_Integer>(lua_rawlen(L, 1)));
    return 1;
}

int luaB_rawget(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    // Extra arguments are dropped so that the key is at the top, where lua_rawget replaces it with
    // the value.
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

int luaB_rawset(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    luaL_checkany(L, 2);
    luaL_checkany(L, 3);
    // lua_rawset pops the key and the value, leaving the table at the top as the single result.
    lua_settop(L, 3);
    lua_rawset(L, 1);
    return 1;
}

int luaB_collectgarbage(lua_State *L) {
    // The names and their codes are parallel arrays: the index that luaL_checkoption returns
    // selects the code, and "collect" is the default.
    static const char *const opts[] = {"stop",     "restart",     "collect",      "count",
                                       "step",     "setpause",    "setstepmul",   "setmajorinc",
                                       "isrunning", "generational", "incremental", nullptr};
    static const int optsnum[] = {LUA_GCSTOP,       LUA_GCRESTART,    LUA_GCCOLLECT, LUA_GCCOUNT,
                                  LUA_GCSTEP,       LUA_GCSETPAUSE,   LUA_GCSETSTEPMUL,
                                  LUA_GCSETMAJORINC, LUA_GCISRUNNING, LUA_GCGEN,     LUA_GCINC};
    int o = optsnum[luaL_checkoption(L, 1, "collect", opts)];
    // The second argument goes to lua_gc unchanged; its meaning depends on the option, and it is 0
    // when absent.
    int ex = luaL_optint(L, 2, 0);
    int res = lua_gc(L, o, ex);
    switch (o) {
        case LUA_GCCOUNT: {
            // For "count", res holds whole kilobytes and this second query the remaining bytes,
            // which become the second result.
            int b = lua_gc(L, LUA_GCCOUNTB, 0);
            lua_pushnumber(L, static_cast<lua_Number>(res));  // kilobytes as the raw value
            lua_pushinteger(L, b);
            return 2;
        }
        case LUA_GCSTEP:
        // These two options answer as a boolean; every other option returns its integer result.
        case LUA_GCISRUNNING:
            lua_pushboolean(L, res);
            return 1;
        default:
            lua_pushinteger(L, res);
            return 1;
    }
}

int luaB_type(lua_State *L) {
    luaL_checkany(L, 1);
    lua_pushstring(L, luaL_typename(L, 1));
    return 1;
}

// Returns the key after argument 2 and its value. At the end of the table lua_next pushes nothing,
// and a single nil is returned.
int luaB_next(lua_State *L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_settop(L, 2);  // a missing key is nil
    if (lua_next(L, 1)) return 2;
    lua_pushnil(L);
    return 1;
}

// The iterator triple of pairs and ipairs, or what the metamethod gives.
static int pairsmeta(lua_State *L, const char *method, bool iszero, lua_CFunction iter) {
    // When the metamethod is present, it is called with the object and its first three results are
    // returned as they are, so a non-table with such a metamethod is accepted.
    if (!luaL_getmetafield(L, 1, method)) {
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_pushcfunction(L, iter);
        lua_pushvalue(L, 1);
        // ipairs starts its control value at 0 so that ipairsaux's first step reads index 1; pairs
        // starts with a nil key, which makes next return the first key.
        if (iszero)
            lua_pushinteger(L, 0);
        else
            lua_pushnil(L);
    } else {
        lua_pushvalue(L, 1);
        lua_call(L, 1, 3);
    }
    return 3;
}

int luaB_pairs(lua_State *L) { return pairsmeta(L, "__pairs", false, luaB_next); }

// Steps an ipairs loop: returns index i + 1 and its raw value, or a lone nil that ends the loop at
// the first missing value; __index is never consulted.
static int ipairsaux(lua_State *L) {
    int i = luaL_checkint(L, 2);
    luaL_checktype(L, 1, LUA_TTABLE);
    i++;
    lua_pushinteger(L, i);
    lua_rawgeti(L, 1, i);
    return lua_isnil(L, -1) ? 1 : 2;
}

int luaB_ipairs(lua_State *L) { return pairsmeta(L, "__ipairs", true, ipairsaux); }

// ---------------------------------------------------------------------------
// Loading.

static int load_aux(lua_State *L, int status, int envidx) {
    // On success the chunk is the single result. On failure a nil is inserted below the error
    // message, and both are returned.
    if (status == LUA_OK) {
        if (envidx != 0) {  // the environment becomes the first upvalue
            lua_pushvalue(L, envidx);
            // lua_setupvalue pops the value only when the chunk has an upvalue to set; otherwise
            // it is popped here so that the chunk stays at the top.
            if (!lua_setupvalue(L, -2, 1)) lua_pop(L, 1);
        }
        return 1;
    }
    lua_pushnil(L);
    lua_insert(L, -2);  // nil before the message
    return 2;
}

int luaB_loadfile(lua_State *L) {
    const char *fname = luaL_optstring(L, 1, nullptr);
    const char *mode = luaL_optstring(L, 2, nullptr);
    // Any third argument, nil included, becomes the environment; only a missing one keeps the
    // default.
    int env = !lua_isnone(L, 3) ? 3 : 0;
    int status = luaL_loadfilex(L, fname, mode);
    return load_aux(L, status, env);
}

// The slot where the function reader keeps the piece it hands over.
static const int kReaderSlot = 5;

// lua_load calls this repeatedly. Each call runs the function in slot 1 with no arguments, and nil
// ends the chunk. A string piece is moved into the reader slot so it stays referenced while the
// loader reads it and the stack does not grow between calls.
static const char *generic_reader(lua_State *L, void *, size_t *size) {
    // Room for the copy of the function and for its result.
    luaL_checkstack(L, 2, "too many nested functions");
    lua_pushvalue(L, 1);
    lua_call(L, 0, 1);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        *size = 0;
        return nullptr;
    }
    if (!lua_isstring(L, -1)) luaL_error(L, "reader function must return a string");
    lua_replace(L, kReaderSlot);
    return lua_tolstring(L, kReaderSlot, size);
}

int luaB_load(lua_State *L) {
    int top = lua_gettop(L);
    size_t l;
    const char *s = lua_tolstring(L, 1, &l);
    const char *mode = luaL_optstring(L, 3, "bt");
    // The environment is taken from argument 4 whenever four or more arguments were passed.
    int env = (top >= 4) ? 4 : 0;
    int status;
    if (s != nullptr) {
        // A string chunk without a name is named by its own text.
        const char *chunkname = luaL_optstring(L, 2, s);
        status = luaL_loadbufferx(L, s, l, chunkname, mode);
    } else {
        const char *chunkname = luaL_optstring(L, 2, "=(load)");
        luaL_checktype(L, 1, LUA_TFUNCTION);
        // Creates the slots up to kReaderSlot, so the reader's piece has a fixed place above the
        // arguments.
        lua_settop(L, kReaderSlot);
        status = lua_load(L, generic_reader, nullptr, chunkname, mode);
    }
    return load_aux(L, status, env);
}

// Returns every result of the chunk, that is all values above slot 1, which holds the file name.
// It also serves as the continuation when the chunk yields.
static int dofilecont(lua_State *L) { return lua_gettop(L) - 1; }

int luaB_dofile(lua_State *L) {
    const char *fname = luaL_optstring(L, 1, nullptr);
    // Keeps only the file name, so the results start at slot 2.
    lua_settop(L, 1);
    // The load error message is at the top and is raised as the error value.
    if (luaL_loadfile(L, fname) != LUA_OK) return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, dofilecont);
    return dofilecont(L);
}

// ---------------------------------------------------------------------------

static char assert_message[VEMOX_ASSERT_TEXT_MAX + 1];

// Copies at most VEMOX_ASSERT_TEXT_MAX bytes and always terminates, so a 300-byte text keeps its
// first 254 bytes.
void vemox_assert_message(const char *text) {
    if (text == nullptr) text = "";
    size_t len = strnlen(text, sizeof assert_message - 1);
    memcpy(assert_message, text, len);
    assert_message[len] = '\0';
}

const char *vemox_last_assert_message() { return assert_message; }

int luaB_assert(lua_State *L) {
    // A true value returns all arguments unchanged. Otherwise the message is recorded first, as
    // empty text when there is no second argument or it is not convertible to a string.
    if (lua_toboolean(L, 1)) return lua_gettop(L);
    // The console prints the recorded message under the error.
    if (lua_gettop(L) > 1)
        vemox_assert_message(lua_tolstring(L, 2, nullptr));
    else
        vemox_assert_message("");
    // Raised without a position: the console prints the message as given.
    lua_pushstring(L, luaL_optstring(L, 2, "assertion failed!"));
    return lua_error(L);
}

// select("#", ...) gives the count of the extra arguments. select(i, ...) returns the extra
// arguments from the i-th on. Example: select(2, "a", "b", "c") has n = 4 and i = 2, so the top 2
// values, "b" and "c", are returned.
int luaB_select(lua_State *L) {
    int n = lua_gettop(L);
    if (lua_type(L, 1) == LUA_TSTRING && *lua_tostring(L, 1) == '#') {
        lua_pushinteger(L, n - 1);
        return 1;
    }
    int i = luaL_checkint(L, 1);
    // A negative index counts back from the end: with n = 4, i = -1 becomes 3 and returns the last
    // value alone. An index past the end returns nothing, and 0 or a too negative index is an
    // error.
    if (i < 0)
        i = n + i;
    else if (i > n)
        i = n;
    luaL_argcheck(L, 1 <= i, 1, "index out of range");
    lua_charge_values(n - i);  // the values handed on
    return n - i;
}

// Results of a protected call: the status in slot 1, then what is left.
static int finishpcall(lua_State *L, bool ok) {
    // The status boolean needs one more slot. Without it, the results are dropped and the call
    // returns false with "stack overflow".
    if (!lua_checkstack(L, 1)) {
        lua_settop(L, 0);
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "stack overflow");
        return 2;
    }
    lua_pushboolean(L, ok);
    // Slot 1 held the nil placeholder of pcall or the handler of xpcall; the status takes its
    // place, before the results.
    lua_replace(L, 1);
    return lua_gettop(L);
}

static int pcallcont(lua_State *L) {
    int status = lua_getctx(L, nullptr);
    // Runs when the protected call resumes after a yield; a status of LUA_YIELD means the called
    // function returned normally.
    return finishpcall(L, status == LUA_YIELD || status == LUA_OK);
}

int luaB_pcall(lua_State *L) {
    luaL_checkany(L, 1);
    lua_pushnil(L);
    lua_insert(L, 1);  // room for the status
    // Every argument after the function is passed on, with no error handler, and pcallcont is the
    // continuation if the function yields.
    int status = lua_pcallk(L, lua_gettop(L) - 2, LUA_MULTRET, 0, 0, pcallcont);
    return finishpcall(L, status == LUA_OK);
}

int luaB_xpcall(lua_State *L) {
    int n = lua_gettop(L);
    luaL_argcheck(L, n >= 2, 2, "value expected");
    // Swaps the function and the handler, so the handler sits in slot 1, the error-handler index,
    // and the function in slot 2 before its n - 2 arguments.
    lua_pushvalue(L, 1);  // f and msgh change places
    lua_copy(L, 2, 1);
    lua_replace(L, 2);
    int status = lua_pcallk(L, n - 2, LUA_MULTRET, 1, 0, pcallcont);
    return finishpcall(L, status == LUA_OK);
}

int luaB_tostring(lua_State *L) {
    luaL_checkany(L, 1);
    // luaL_tolstring pushes the text, using __tostring when the value has one.
    luaL_tolstring(L, 1, nullptr);
    return 1;
}

// The null entry ends the list for luaL_setfuncs.
static const luaL_Reg base_funcs[] = {
    {"assert", luaB_assert},
    {"collectgarbage", luaB_collectgarbage},
    {"dofile", luaB_dofile},
    {"error", luaB_error},
    {"getmetatable", luaB_getmetatable},
    {"ipairs", luaB_ipairs},
    {"loadfile", luaB_loadfile},
    {"load", luaB_load},
    {"next", luaB_next},
    {"pairs", luaB_pairs},
    {"pcall", luaB_pcall},
    {"print", luaB_print},
    {"rawequal", luaB_rawequal},
    {"rawlen", luaB_rawlen},
    {"rawget", luaB_rawget},
    {"rawset", luaB_rawset},
    {"select", luaB_select},
    {"setmetatable", luaB_setmetatable},
    {"tonumber", luaB_tonumber},
    {"tostring", luaB_tostring},
    {"type", luaB_type},
    {"xpcall", luaB_xpcall},
    {nullptr, nullptr},
};

int luaopen_base(lua_State *L) {
    // Pushed twice: one copy is stored in the table itself as _G, and the other receives the
    // functions and is returned.
    lua_pushglobaltable(L);
    lua_pushglobaltable(L);
    lua_setfield(L, -2, "_G");
    luaL_setfuncs(L, base_funcs, 0);
    lua_pushliteral(L, "Lua 5.2");
    lua_setfield(L, -2, "_VERSION");
    return 1;
}
