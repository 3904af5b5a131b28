// vxlua: runs a script of the cart language from the command line.
//
//   vxlua [-p] [-b N] FILE [ARGS...]
//   vxlua [-p] [-b N] -e CODE [ARGS...]
//
// -p runs the source preprocessor first. -b N runs the script the way the
// console runs a cart: a slice limit of N cycles, every forced yield resumed
// at once, so the output is the same as without -b. Errors go to standard
// error as one line; the exit status is then 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console/hooks.h"
#include "lua/lcartlib.h"
#include "lua/lcpu.h"
#include "lua/lcstack.h"
#include "lua/linit.h"
#include "lua/lnum.h"
#include "lua/lstate.h"
#include "lua/lua.h"
#include "lua/pre.h"

// ---------------------------------------------------------------------------
// The few library functions the test host gives scripts until the language's
// libraries are opened here. Each is registered only where the global is
// still free.

static void *host_alloc(void *, void *ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

// The text of any value, as print shows it.
static const char *value_text(lua_State *L, int idx, size_t *len) {
    switch (lua_type(L, idx)) {
        case LUA_TNUMBER:
        case LUA_TSTRING:
            lua_pushvalue(L, idx);
            return lua_tolstring(L, -1, len);
        case LUA_TNIL:
            lua_pushliteral(L, "nil");
            break;
        case LUA_TBOOLEAN:
            lua_pushstring(L, lua_toboolean(L, idx) ? "true" : "false");
            break;
        default:
            lua_pushfstring(L, "%s: %p", lua_typename(L, lua_type(L, idx)), lua_topointer(L, idx));
            break;
    }
    return lua_tolstring(L, -1, len);
}

static int host_print(lua_State *L) {
    int n = lua_gettop(L);
    std::string line;
    for (int i = 1; i <= n; i++) {
        size_t len = 0;
        const char *s = value_text(L, i, &len);
        if (i > 1) line += '\t';
        line.append(s, len);
        lua_pop(L, 1);
    }
    line += '\n';
    fwrite(line.data(), 1, line.size(), stdout);
    return 0;
}

static int host_tostring(lua_State *L) {
    size_t len = 0;
    value_text(L, 1, &len);
    return 1;
}

static int host_type(lua_State *L) {
    int t = lua_type(L, 1);
    lua_pushstring(L, t == LUA_TNONE ? "nil" : lua_typename(L, t));
    return 1;
}

static int host_error(lua_State *L) {
    lua_settop(L, 1);
    return lua_error(L);
}

static int host_setmetatable(lua_State *L) {
    lua_settop(L, 2);
    lua_setmetatable(L, 1);
    return 1;
}

static int host_getmetatable(lua_State *L) {
    if (!lua_getmetatable(L, 1)) lua_pushnil(L);
    return 1;
}

static int host_rawget(lua_State *L) {
    lua_settop(L, 2);
    lua_rawget(L, 1);
    return 1;
}

static int host_select_count(lua_State *L) {
    lua_pushinteger(L, lua_gettop(L));
    return 1;
}

// pcall: yields inside the protected function go through.
static int pcall_finish(lua_State *L) {
    int status = lua_getctx(L, nullptr);
    int ok = (status == LUA_OK || status == LUA_YIELD);
    lua_pushboolean(L, ok);
    lua_insert(L, 1);
    return lua_gettop(L);
}

static int host_pcall(lua_State *L) {
    int status = lua_pcallk(L, lua_gettop(L) - 1, LUA_MULTRET, 0, 0, pcall_finish);
    lua_pushboolean(L, status == LUA_OK);
    lua_insert(L, 1);
    return lua_gettop(L);
}

// Coroutines.

static int coroutine_create(lua_State *L) {
    lua_State *co = lua_newthread(L);
    lua_pushvalue(L, 1);
    lua_xmove(L, co, 1);
    return 1;
}

// Resumes co until it yields by itself, returns or fails. A forced yield of
// co (its cycle budget ran out) is never shown to the script: the resuming
// thread is cut too when it can yield, and co is resumed again after it.
static int coroutine_resume_again(lua_State *L);

static int resume_until_done(lua_State *L, lua_State *co, int nargs) {
    for (;;) {
        lua_set_thread_superyielded(co, 0);
        int status = lua_resume(co, L, nargs);
        nargs = 0;
        if (status == LUA_YIELD && lua_get_thread_superyielded(co)) {
            if (L->nny == 0) {
                lua_settop(L, 1);
                L->superyielded = 1;
                return lua_yieldk(L, 0, 0, coroutine_resume_again);
            }
            continue;
        }
        if (status == LUA_OK || status == LUA_YIELD) {
            int nres = lua_gettop(co);
            lua_xmove(co, L, nres);
            lua_pushboolean(L, 1);
            lua_insert(L, -(nres + 1));
            return nres + 1;
        }
        lua_xmove(co, L, 1);  // the message (co may be L itself)
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return 2;
    }
}

static int coroutine_resume_again(lua_State *L) {
    lua_settop(L, 1);
    return resume_until_done(L, lua_tothread(L, 1), 0);
}

static int coroutine_resume(lua_State *L) {
    lua_State *co = lua_tothread(L, 1);
    int nargs = lua_gettop(L) - 1;
    if (co == nullptr) {
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "not a coroutine");
        return 2;
    }
    if (lua_status(co) == LUA_OK && lua_gettop(co) == 0) {
        lua_pushboolean(L, 0);
        lua_pushliteral(L, "cannot resume dead coroutine");
        return 2;
    }
    lua_xmove(L, co, nargs);
    return resume_until_done(L, co, nargs);
}

static int coroutine_yield(lua_State *L) { return lua_yield(L, lua_gettop(L)); }

static int coroutine_status(lua_State *L) {
    lua_State *co = lua_tothread(L, 1);
    if (co == L) {
        lua_pushliteral(L, "running");
    } else if (lua_status(co) == LUA_YIELD) {
        lua_pushliteral(L, "suspended");
    } else if (lua_status(co) != LUA_OK) {
        lua_pushliteral(L, "dead");
    } else {
        lua_Debug ar;
        if (lua_getstack(co, 0, &ar) > 0)
            lua_pushliteral(L, "normal");
        else if (lua_gettop(co) == 0)
            lua_pushliteral(L, "dead");
        else
            lua_pushliteral(L, "suspended");
    }
    return 1;
}

static void set_if_free(lua_State *L, int table, const char *name, lua_CFunction f) {
    lua_getfield(L, table, name);
    bool taken = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (taken) return;
    lua_pushcfunction(L, f);
    lua_setfield(L, table, name);
}

static void open_host_functions(lua_State *L) {
    lua_pushglobaltable(L);
    int g = lua_gettop(L);
    set_if_free(L, g, "print", host_print);
    set_if_free(L, g, "tostring", host_tostring);
    set_if_free(L, g, "type", host_type);
    set_if_free(L, g, "error", host_error);
    set_if_free(L, g, "pcall", host_pcall);
    set_if_free(L, g, "setmetatable", host_setmetatable);
    set_if_free(L, g, "getmetatable", host_getmetatable);
    set_if_free(L, g, "rawget", host_rawget);
    set_if_free(L, g, "select_count", host_select_count);
    lua_getfield(L, g, "coroutine");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_createtable(L, 0, 4);
        lua_pushvalue(L, -1);
        lua_setfield(L, g, "coroutine");
    }
    int co = lua_gettop(L);
    set_if_free(L, co, "create", coroutine_create);
    set_if_free(L, co, "resume", coroutine_resume);
    set_if_free(L, co, "yield", coroutine_yield);
    set_if_free(L, co, "status", coroutine_status);
    lua_settop(L, g - 1);
}

// ---------------------------------------------------------------------------
// Running.

struct whole_text {
    const std::string *text;
    bool given;
};

static const char *read_whole(lua_State *, void *ud, size_t *size) {
    whole_text *w = static_cast<whole_text *>(ud);
    if (w->given) {
        *size = 0;
        return nullptr;
    }
    w->given = true;
    *size = w->text->size();
    return w->text->data();
}

static bool read_file(const char *path, std::string *out) {
    FILE *f = fopen(path, "rb");
    if (f == nullptr) return false;
    char block[65536];
    size_t n;
    while ((n = fread(block, 1, sizeof block, f)) > 0) out->append(block, n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

static int usage() {
    fprintf(stderr, "usage: vxlua [-p] [-b N] (FILE | -e CODE) [ARGS...]\n");
    return 2;
}

// The error value on top of the thread, as one line.
static void report_error(lua_State *L) {
    const char *msg = lua_tostring(L, -1);
    if (msg == nullptr) msg = lua_pushfstring(L, "(error object is a %s value)", lua_typename(L, lua_type(L, -1)));
    std::string line(msg);
    for (char &c : line) {
        if (c == '\n') c = ' ';
    }
    fprintf(stderr, "%s\n", line.c_str());
}

static int host_main(int argc, char **argv) {
    bool preprocess = false;
    int64_t budget = 0;
    const char *code = nullptr;
    const char *file = nullptr;
    int argi = 1;
    for (; argi < argc; argi++) {
        const char *a = argv[argi];
        if (strcmp(a, "-p") == 0) {
            preprocess = true;
        } else if (strcmp(a, "-b") == 0 && argi + 1 < argc) {
            budget = strtoll(argv[++argi], nullptr, 10);
            if (budget <= 0) return usage();
        } else if (strcmp(a, "-e") == 0 && argi + 1 < argc) {
            code = argv[++argi];
            argi++;
            break;
        } else if (a[0] == '-' && a[1] != '\0') {
            return usage();
        } else {
            file = a;
            argi++;
            break;
        }
    }
    if (code == nullptr && file == nullptr) return usage();

    std::string source;
    std::string chunkname;
    if (code != nullptr) {
        source = code;
        chunkname = "=(command line)";
    } else {
        if (!read_file(file, &source)) {
            fprintf(stderr, "cannot read %s\n", file);
            return 1;
        }
        chunkname = std::string("@") + file;
    }
    if (preprocess) {
        std::vector<char> out(std::max(VEMOX_PRE_OUT_SIZE, source.size() * 4 + 1024));
        if (vemox_preprocess(source.c_str(), out.data(), out.size()) != 0) {
            fprintf(stderr, "%s\n", vemox_preprocess_error());
            return 1;
        }
        source = out.data();
    }

    lua_State *L = lua_newstate(host_alloc, nullptr);
    if (L == nullptr) {
        fprintf(stderr, "not enough memory\n");
        return 1;
    }
    vemox_install_console_hooks();
    vemox_open_standard_libs(L);
    vemox_add_cart_lib_globals(L);
    open_host_functions(L);

    lua_State *co = lua_newthread(L);
    whole_text reader = {&source, false};
    if (lua_load(co, read_whole, &reader, chunkname.c_str(), "t") != LUA_OK) {
        report_error(co);
        lua_close(L);
        return 1;
    }
    // The script's arguments: its varargs and the global table arg.
    int nargs = argc - argi;
    if (!lua_checkstack(co, nargs)) {
        fprintf(stderr, "too many arguments\n");
        lua_close(L);
        return 1;
    }
    lua_createtable(L, nargs, 0);
    for (int i = 0; i < nargs; i++) {
        lua_pushstring(L, argv[argi + i]);
        lua_rawseti(L, -2, i + 1);
        lua_pushstring(co, argv[argi + i]);
    }
    lua_setglobal(L, "arg");

    lua_set_cpu_cycles_slice_max(budget > 0 ? budget : INT64_MAX);
    lua_reset_cpu_cycles();
    int status;
    for (;;) {
        lua_cpu_prepare_for_slice();
        lua_cpu_prepare_for_resume();
        status = lua_resume(co, nullptr, nargs);
        nargs = 0;
        if (status != LUA_YIELD) break;
        lua_settop(co, 0);  // whatever a yield of the main chunk handed over
    }
    int result = 0;
    if (status != LUA_OK) {
        report_error(co);
        result = 1;
    }
    fflush(stdout);
    lua_close(L);
    return result;
}

// Scripts run on a stack that holds the interpreter's deepest native nesting
// in every build.
int main(int argc, char **argv) {
    struct run {
        int argc;
        char **argv;
        int result;
    } r{argc, argv, 1};
    lua_run_with_cstack([](void *p) {
        run *r = static_cast<run *>(p);
        r->result = host_main(r->argc, r->argv);
    }, &r);
    return r.result;
}
