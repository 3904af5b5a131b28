// The os library. Times are handed to scripts as raw values.
#include "lua/loslib.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "lua/lauxlib.h"

// With no argument, system(nullptr) only asks whether a shell exists, and the answer is pushed as
// a boolean. With a command, luaL_execresult turns the wait status into the script's results.
static int os_execute(lua_State *L) {
    const char *cmd = luaL_optstring(L, 1, nullptr);
    int stat = system(cmd);
    if (cmd != nullptr) return luaL_execresult(L, stat);
    lua_pushboolean(L, stat);  // whether a shell is there
    return 1;
}

static int os_remove(lua_State *L) {
    const char *filename = luaL_checkstring(L, 1);
    return luaL_fileresult(L, remove(filename) == 0, filename);
}

static int os_rename(lua_State *L) {
    const char *fromname = luaL_checkstring(L, 1);
    const char *toname = luaL_checkstring(L, 2);
    // The null name leaves both file names out of the failure message.
    return luaL_fileresult(L, rename(fromname, toname) == 0, nullptr);
}

static int os_tmpname(lua_State *L) {
    // mkstemp rewrites the XXXXXX in place, so the template must be a writable array. It also
    // creates the file, which stays on disk after close.
    char buff[32] = "/tmp/lua_XXXXXX";
    int fd = mkstemp(buff);
    if (fd == -1) return luaL_error(L, "unable to generate a unique filename");
    close(fd);
    lua_pushstring(L, buff);
    return 1;
}

static int os_getenv(lua_State *L) {
    lua_pushstring(L, getenv(luaL_checkstring(L, 1)));  // null pushes nil
    return 1;
}

static int os_clock(lua_State *L) {
    // The division is integral, so at one million ticks per second 2,500,000 ticks yields 2 and
    // fractions of a second are lost.
    lua_pushnumber(L, static_cast<lua_Number>(clock() / 1000000));
    return 1;
}

// ---------------------------------------------------------------------------
// Dates.

static void setfield(lua_State *L, const char *key, int value) {
    // This stores the value under key in the table just below the pushed integer, which leaves the
    // table on top again.
    lua_pushinteger(L, value);
    lua_setfield(L, -2, key);
}

static void setboolfield(lua_State *L, const char *key, int value) {
    if (value < 0) return;  // unknown: the field stays absent
    lua_pushboolean(L, value);
    lua_setfield(L, -2, key);
}

// An absent field gives -1, which mktime reads as daylight saving unknown. The pop keeps the date
// table on top for the next lookup.
static int getboolfield(lua_State *L, const char *key) {
    lua_getfield(L, -1, key);
    int res = lua_isnil(L, -1) ? -1 : lua_toboolean(L, -1);
    lua_pop(L, 1);
    return res;
}

// A field of the date table; d < 0 makes it required.
static int getfield(lua_State *L, const char *key, int d) {
    // A value that is not a number counts as absent, and the result is truncated to int. With d <
    // 0 luaL_error raises instead of returning.
    int isnum;
    lua_getfield(L, -1, key);
    int res = static_cast<int>(lua_tointegerx(L, -1, &isnum));
    if (!isnum) {
        if (d < 0) return luaL_error(L, "field '%s' missing in date table", key);
        res = d;
    }
    lua_pop(L, 1);
    return res;
}

static const char kStrftimeOptions[] = "aAbBcdHIjmMpSUwWxXyYz%";

static const char *checkoption(lua_State *L, const char *conv, char *buff) {
    // The '\0' test is needed because strchr finds the terminator of any string, which would
    // accept a lone trailing '%'. The letter goes after the '%' already in buff[0].
    if (*conv != '\0' && strchr(kStrftimeOptions, *conv) != nullptr) {
        buff[1] = *conv;
        buff[2] = '\0';
        return conv + 1;
    }
    luaL_argerror(L, 1, lua_pushfstring(L, "invalid conversion specifier '%%%s'", conv));
    return conv;
}

static int os_date(lua_State *L) {
    const char *s = luaL_optstring(L, 1, "%c");
    time_t t = lua_isnoneornil(L, 2) ? time(nullptr) : static_cast<time_t>(luaL_checknumber(L, 2));
    struct tm tmr;
    struct tm *stm;
    // A leading '!' selects UTC and is skipped, so "!*t" gives the UTC table.
    if (*s == '!') {
        stm = gmtime_r(&t, &tmr);
        s++;
    } else {
        stm = localtime_r(&t, &tmr);
    }
    if (stm == nullptr) {
        lua_pushnil(L);
    } else if (strcmp(s, "*t") == 0) {
        // Nine fields are preallocated. month, wday and yday move from 0-based to 1-based, so
        // tm_mon 0 becomes month 1, and year adds back 1900.
        lua_createtable(L, 0, 9);
        setfield(L, "sec", stm->tm_sec);
        setfield(L, "min", stm->tm_min);
        setfield(L, "hour", stm->tm_hour);
        setfield(L, "day", stm->tm_mday);
        setfield(L, "month", stm->tm_mon + 1);
        setfield(L, "year", stm->tm_year + 1900);
        setfield(L, "wday", stm->tm_wday + 1);
        setfield(L, "yday", stm->tm_yday + 1);
        setboolfield(L, "isdst", stm->tm_isdst);
    } else {
        char cc[4] = {'%', 0, 0, 0};
        luaL_Buffer b;
        luaL_buffinit(L, &b);
        while (*s) {
            if (*s != '%') {
                luaL_addchar(&b, *s++);
            } else {
                char buff[200];
                s = checkoption(L, s + 1, cc);
                // strftime returns 0 when the text does not fit in 200 bytes, so such a specifier
                // adds nothing.
                size_t reslen = strftime(buff, sizeof buff, cc, stm);
                luaL_addlstring(&b, buff, reslen);
            }
        }
        luaL_pushresult(&b);
    }
    return 1;
}

static int os_time(lua_State *L) {
    time_t t;
    if (lua_isnoneornil(L, 1)) {
        t = time(nullptr);
    } else {
        struct tm ts;
        luaL_checktype(L, 1, LUA_TTABLE);
        lua_settop(L, 1);
        ts.tm_sec = getfield(L, "sec", 0);
        ts.tm_min = getfield(L, "min", 0);
        // hour defaults to noon. day, month and year pass d = -1 and are required, and month and
        // year are shifted back to the tm offsets.
        ts.tm_hour = getfield(L, "hour", 12);
        ts.tm_mday = getfield(L, "day", -1);
        ts.tm_mon = getfield(L, "month", -1) - 1;
        ts.tm_year = getfield(L, "year", -1) - 1900;
        ts.tm_isdst = getboolfield(L, "isdst");
        t = mktime(&ts);
    }
    // A mktime failure, or a time that does not fit a signed 32-bit value, gives nil. For example,
    // 2^31 wraps on the int32 cast, differs from t and is rejected.
    if (t == static_cast<time_t>(-1) || t != static_cast<time_t>(static_cast<int32_t>(t)))
        lua_pushnil(L);
    else
        lua_pushnumber(L, static_cast<lua_Number>(t));
    return 1;
}

static int os_difftime(lua_State *L) {
    double d = difftime(static_cast<time_t>(luaL_checknumber(L, 1)),
                        static_cast<time_t>(luaL_optnumber(L, 2, 0)));
    // The difference is clamped to the signed 32-bit range. The second time defaults to 0, so
    // difftime(t) is t in seconds.
    if (d >= 2147483647.0)
        lua_pushnumber(L, INT32_MAX);
    else if (d <= -2147483648.0)
        lua_pushnumber(L, INT32_MIN);
    else
        lua_pushnumber(L, static_cast<lua_Number>(d));
    return 1;
}

static int os_setlocale(lua_State *L) {
    static const int cat[] = {LC_ALL, LC_COLLATE, LC_CTYPE, LC_MONETARY, LC_NUMERIC, LC_TIME};
    static const char *const catnames[] = {"all", "collate", "ctype", "monetary", "numeric", "time", nullptr};
    const char *l = luaL_optstring(L, 1, nullptr);
    // cat and catnames are parallel, so the option index selects the category. A null locale only
    // queries, and a null result from setlocale is pushed as nil.
    int op = luaL_checkoption(L, 2, "all", catnames);
    lua_pushstring(L, setlocale(cat[op], l));
    return 1;
}

static int os_exit(lua_State *L) {
    int status;
    if (lua_isboolean(L, 1))
        status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
    else
        status = luaL_optint(L, 1, EXIT_SUCCESS);
    // A true second argument closes the state before exit, which never returns.
    if (lua_toboolean(L, 2)) lua_close(L);
    exit(status);
}

static const luaL_Reg os_funcs[] = {
    {"clock", os_clock},   {"date", os_date},     {"difftime", os_difftime}, {"execute", os_execute},
    {"exit", os_exit},     {"getenv", os_getenv}, {"remove", os_remove},     {"rename", os_rename},
    {"setlocale", os_setlocale}, {"time", os_time}, {"tmpname", os_tmpname}, {nullptr, nullptr},
};

int luaopen_os(lua_State *L) {
    luaL_newlib(L, os_funcs);
    return 1;
}
