// The package library.
#include "lua/loadlib.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lua/lauxlib.h"

// Templates are separated by ';', and each '?' is replaced by the module name with its dots turned
// into '/' (searchpath).
static const char kDefaultPath[] =
    "/usr/local/share/lua/5.2/?.lua;/usr/local/share/lua/5.2/?/init.lua;"
    "/usr/local/lib/lua/5.2/?.lua;/usr/local/lib/lua/5.2/?/init.lua;./?.lua";
static const char kDefaultCPath[] = "/usr/local/lib/lua/5.2/?.so;/usr/local/lib/lua/5.2/loadall.so;./?.so";
static const char kConfig[] = "/\n;\n?\n!\n-\n";
static const char kNoDynamic[] = "dynamic libraries not enabled; check your Lua installation";

// Results of looking for a native library's function.
static const int ERRLIB = 1;
// ll_loadlib reports these two codes as "absent" and "init"; searcher_Croot turns ERRFUNC into a
// "no module" message instead of an error.
static const int ERRFUNC = 2;

// Native libraries never load: a library not held yet fails with the text
// above (ERRLIB); one held (which cannot happen) gives true for a name
// starting with '*' and fails otherwise (ERRFUNC). The message or the
// result is pushed.
static int lookforfunc(lua_State *L, const char *path, const char *sym) {
    // _CLIBS is the registry table created in luaopen_package, keyed by library path; both it and
    // the looked-up field are popped again at 603.
    lua_getfield(L, LUA_REGISTRYINDEX, "_CLIBS");
    lua_getfield(L, -1, path);
    bool held = !lua_isnil(L, -1);
    lua_pop(L, 2);
    if (held && *sym == '*') {
        lua_pushboolean(L, 1);
        return 0;
    }
    lua_pushstring(L, kNoDynamic);
    return held ? ERRFUNC : ERRLIB;
}

// Gives the function on success, or else three results: nil, the message lookforfunc pushed, and
// "absent" or "init".
static int ll_loadlib(lua_State *L) {
    const char *path = luaL_checkstring(L, 1);
    const char *init = luaL_checkstring(L, 2);
    int stat = lookforfunc(L, path, init);
    if (stat == 0) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    lua_pushstring(L, (stat == ERRLIB) ? "absent" : "init");
    return 3;
}

// A file counts as present only if it can be opened for reading.
static bool readable(const char *filename) {
    FILE *f = fopen(filename, "r");
    if (f == nullptr) return false;
    fclose(f);
    return true;
}

// Pushes the text up to the next ';' and returns where it stopped, or null at the end. For
// example, "a;;b" yields "a" and then "b".
static const char *pushnexttemplate(lua_State *L, const char *path) {
    while (*path == ';') path++;  // empty templates are skipped
    if (*path == '\0') return nullptr;
    const char *l = strchr(path, ';');
    if (l == nullptr) l = path + strlen(path);
    lua_pushlstring(L, path, static_cast<size_t>(l - path));
    return l;
}

// The first readable file of the path for name, or null with the list of
// tried files pushed.
static const char *searchpath(lua_State *L, const char *name, const char *path, const char *sep,
                              const char *dirsep) {
    luaL_Buffer msg;
    luaL_buffinit(L, &msg);
    // With sep "." the name "a.b" becomes "a/b". luaL_gsub leaves that copy on the stack below the
    // templates.
    if (*sep != '\0') name = luaL_gsub(L, name, sep, dirsep);
    while ((path = pushnexttemplate(L, path)) != nullptr) {
        // Template "./?.lua" with name "a/b" gives "./a/b.lua".
        const char *filename = luaL_gsub(L, lua_tostring(L, -1), "?", name);
        lua_remove(L, -2);  // the template
        // On success the file name stays on top of the stack, and it is what callers return.
        if (readable(filename)) return filename;
        lua_pushfstring(L, "\n\tno file '%s'", filename);
        lua_remove(L, -2);
        luaL_addvalue(&msg);
    }
    luaL_pushresult(&msg);
    return nullptr;
}

// sep defaults to "." and dirsep to "/". Returns the file name, or nil with the list of tried
// files.
static int ll_searchpath(lua_State *L) {
    const char *f = searchpath(L, luaL_checkstring(L, 1), luaL_checkstring(L, 2), luaL_optstring(L, 3, "."),
                               luaL_optstring(L, 4, "/"));
    if (f != nullptr) return 1;
    lua_pushnil(L);
    lua_insert(L, -2);
    return 2;
}

// package.path or package.cpath is read through upvalue 1 (the package table) on every search, so
// a script that reassigns it changes later searches.
static const char *findfile(lua_State *L, const char *name, const char *pname, const char *dirsep) {
    lua_getfield(L, lua_upvalueindex(1), pname);
    const char *path = lua_tostring(L, -1);
    if (path == nullptr) luaL_error(L, "'package.%s' must be a string", pname);
    return searchpath(L, name, path, ".", dirsep);
}

// On failure the error text is the value left on top by the loader attempt, and the module name
// comes from argument 1.
static int checkload(lua_State *L, bool stat, const char *filename) {
    if (stat) {
        lua_pushstring(L, filename);  // the loader's second argument
        return 2;
    }
    return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", lua_tostring(L, 1), filename,
                      lua_tostring(L, -1));
}

// Only compiles the file; the chunk runs later, when ll_require calls it with the name and this
// file name.
static int searcher_Lua(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    const char *filename = findfile(L, name, "path", "/");
    if (filename == nullptr) return 1;  // the list of tried files
    return checkload(L, luaL_loadfile(L, filename) == LUA_OK, filename);
}

// A file found on cpath goes to checkload's error with lookforfunc's message, unless lookforfunc
// returns 0.
static int searcher_C(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    const char *filename = findfile(L, name, "cpath", "/");
    if (filename == nullptr) return 1;
    return checkload(L, lookforfunc(L, filename, name) == 0, filename);
}

// For "a.b.c" the library searched for is "a", but the name looked up inside it is still the full
// "a.b.c".
static int searcher_Croot(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    const char *p = strchr(name, '.');
    if (p == nullptr) return 0;  // a name without a root
    lua_pushlstring(L, name, static_cast<size_t>(p - name));
    const char *filename = findfile(L, lua_tostring(L, -1), "cpath", "/");
    if (filename == nullptr) return 1;
    int stat = lookforfunc(L, filename, name);
    if (stat != 0) {
        if (stat != ERRFUNC) return checkload(L, false, filename);
        lua_pushfstring(L, "\n\tno module '%s' in file '%s'", name, filename);
        return 1;
    }
    lua_pushstring(L, filename);
    return 2;
}

static int searcher_preload(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    // Returns either the preload entry or, when it is nil, the pushed message; the table and the
    // nil stay below.
    lua_getfield(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_getfield(L, -1, name);
    if (lua_isnil(L, -1)) lua_pushfstring(L, "\n\tno field package.preload['%s']", name);
    return 1;
}

// Leaves the loader and its extra value on the stack.
static void findloader(lua_State *L, const char *name) {
    // Stack index 3 is fixed because ll_require cut the stack to the name (1) and pushed _LOADED
    // (2).
    luaL_Buffer msg;
    lua_getfield(L, lua_upvalueindex(1), "searchers");
    if (!lua_istable(L, 3)) luaL_error(L, "'package.searchers' must be a table");
    luaL_buffinit(L, &msg);
    for (int i = 1;; i++) {
        lua_rawgeti(L, 3, i);
        if (lua_isnil(L, -1)) {
            lua_pop(L, 1);
            luaL_pushresult(&msg);
            luaL_error(L, "module '%s' not found:%s", name, lua_tostring(L, -1));
        }
        lua_pushstring(L, name);
        // Each searcher gets the name and returns two values. A function ends the search with both
        // values left in place; a string is added to the message list; anything else is dropped.
        lua_call(L, 1, 2);
        if (lua_isfunction(L, -2)) return;
        if (lua_isstring(L, -2)) {
            lua_pop(L, 1);
            luaL_addvalue(&msg);
        } else {
            lua_pop(L, 2);
        }
    }
}

// When the loader returns nil, _LOADED[name] is read back, so a value the loader stored there
// itself is kept. If that is nil too, true is stored, so later calls find the module loaded.
static int ll_require(lua_State *L) {
    const char *name = luaL_checkstring(L, 1);
    lua_settop(L, 1);
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_getfield(L, 2, name);
    if (lua_toboolean(L, -1)) return 1;  // already loaded
    lua_pop(L, 1);
    findloader(L, name);
    lua_pushstring(L, name);
    // Stack: loader, name, extra value; the loader is called with the last two.
    lua_insert(L, -2);  // name, extra value
    lua_call(L, 2, 1);
    if (!lua_isnil(L, -1)) lua_setfield(L, 2, name);
    lua_getfield(L, 2, name);
    if (lua_isnil(L, -1)) {  // nothing returned and nothing stored
        lua_pushboolean(L, 1);
        lua_pushvalue(L, -1);
        lua_setfield(L, 2, name);
    }
    return 1;
}

// The finaliser of the native-library table, which stays empty.
static int gctm(lua_State *L) {
    // Each entry is fetched and popped, with nothing else done.
    for (int n = luaL_len(L, 1); n >= 1; n--) {
        lua_rawgeti(L, 1, n);
        lua_pop(L, 1);
    }
    return 0;
}

// A true LUA_NOENV in the registry makes setpath ignore the environment variables.
static bool noenv(lua_State *L) {
    lua_getfield(L, LUA_REGISTRYINDEX, "LUA_NOENV");
    bool b = lua_toboolean(L, -1);
    lua_pop(L, 1);
    return b;
}

static void setpath(lua_State *L, const char *fieldname, const char *envname1, const char *envname2,
                    const char *def) {
    const char *path = getenv(envname1);
    if (path == nullptr) path = getenv(envname2);
    if (path == nullptr || noenv(L)) {
        lua_pushstring(L, def);
    } else {  // ";;" splices the default in
        // For example, "./?.lua;;" becomes "./?.lua;\1;" and then "./?.lua;" followed by the
        // default and ";". The first gsub result is removed at 793, leaving only the final string.
        path = luaL_gsub(L, path, ";;", ";\1;");
        luaL_gsub(L, path, "\1", def);
        lua_remove(L, -2);
    }
    lua_setfield(L, -2, fieldname);
}

int luaopen_package(lua_State *L) {
    // _CLIBS gets a metatable whose __gc is gctm.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_CLIBS");
    lua_createtable(L, 0, 1);
    lua_pushcfunction(L, gctm);
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_pop(L, 1);
    static const luaL_Reg pk_funcs[] = {{"loadlib", ll_loadlib}, {"searchpath", ll_searchpath}, {nullptr, nullptr}};
    luaL_newlib(L, pk_funcs);
    static const lua_CFunction searchers[] = {searcher_preload, searcher_Lua, searcher_C, searcher_Croot};
    lua_createtable(L, 4, 0);
    for (int i = 0; i < 4; i++) {
        // Every searcher closes over the package table, which findfile and findloader read as
        // upvalue 1.
        lua_pushvalue(L, -2);  // the package table as upvalue
        lua_pushcclosure(L, searchers[i], 1);
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "searchers");
    setpath(L, "path", "LUA_PATH_5_2", "LUA_PATH", kDefaultPath);
    setpath(L, "cpath", "LUA_CPATH_5_2", "LUA_CPATH", kDefaultCPath);
    lua_pushstring(L, kConfig);
    lua_setfield(L, -2, "config");
    // package.loaded and package.preload are the registry's _LOADED and _PRELOAD tables
    // themselves, so require and scripts see the same entries.
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_setfield(L, -2, "loaded");
    luaL_getsubtable(L, LUA_REGISTRYINDEX, "_PRELOAD");
    lua_setfield(L, -2, "preload");
    lua_pushglobaltable(L);
    // require is set in the global table with the package table as its single upvalue, and the
    // global table is then popped so the package table is returned.
    lua_pushvalue(L, -2);
    static const luaL_Reg ll_funcs[] = {{"require", ll_require}, {nullptr, nullptr}};
    luaL_setfuncs(L, ll_funcs, 1);
    lua_pop(L, 1);
    return 1;
}
