// vxlua: runs a script of the cart language from the command line.
//
//   vxlua [-p] [-b N] [-s SEED] FILE [ARGS...]
//   vxlua [-p] [-b N] [-s SEED] -e CODE [ARGS...]
//
// -p runs the source preprocessor first. -b N runs the script the way the
// console runs a cart: a slice limit of N cycles (1 to 2147483647), every
// forced yield resumed at once, so the output is the same as without -b.
// -s SEED (1 to 4294967295, decimal or 0x hexadecimal) fixes the string hash
// seed, drawn afresh for every run otherwise, so that the order pairs gives
// string keys, and everything that follows from it, is the same in every
// run. Errors go to
// standard error as one line; the exit status is then 1. A command line it
// does not take gives the problem ("-b needs a value") and the usage on
// standard error, as vxrun does, and status 2; numbers are read whole, as
// vxrun reads its own (tool_read_number).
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
#include "lua/lcut.h"
#include "lua/linit.h"
#include "lua/lua.h"
#include "lua/pre.h"
#include "tools/command_line.h"

static void *host_alloc(void *, void *ptr, size_t, size_t nsize) {
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    return realloc(ptr, nsize);
}

// select_count(...): how many values it was given. The scripts of the
// interpreter's tests count varargs with it; the cart language has no
// select.
static int host_select_count(lua_State *L) {
    lua_pushinteger(L, lua_gettop(L));
    return 1;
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

static const char usage_line[] = "usage: vxlua [-p] [-b N] [-s SEED] (FILE | -e CODE) [ARGS...]\n";

static int usage(const std::string &problem) { return tool_refuse_command_line("vxlua", problem, usage_line); }

// --help: what each option does, on standard output.
static int help() {
    fputs(usage_line, stdout);
    fputs("Runs a script of the cart language; ARGS are the script's arguments (...).\n"
          "  -p          runs the source preprocessor first\n"
          "  -b N        runs as the console runs a cart: slices of N cycles (1 to\n"
          "              2147483647), each forced yield resumed at once (the output is\n"
          "              the same)\n"
          "  -s SEED     fixes the string hash seed (non-zero, decimal or 0x hexadecimal)\n"
          "  -e CODE     runs CODE in place of a file\n"
          "  -h, --help  this text\n"
          "An error goes to standard error as one line, with exit status 1.\n",
          stdout);
    return 0;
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
    std::string problem;
    for (; argi < argc; argi++) {
        const char *a = argv[argi];
        if (strcmp(a, "--help") == 0 || strcmp(a, "-h") == 0) return help();
        if (strcmp(a, "-p") == 0) {
            preprocess = true;
        } else if (strcmp(a, "-b") == 0) {
            const char *text = tool_option_value(argc, argv, &argi, &problem);
            if (text == nullptr) return usage(problem);
            long long cycles;
            if (!tool_read_number(text, 1, INT32_MAX, false, &cycles))
                return usage("-b needs a number of cycles from 1 to 2147483647");
            budget = cycles;
        } else if (strcmp(a, "-s") == 0) {
            const char *text = tool_option_value(argc, argv, &argi, &problem);
            if (text == nullptr) return usage(problem);
            long long seed;
            // Zero is the setting that leaves the seed to be drawn.
            if (!tool_read_number(text, 1, UINT32_MAX, true, &seed))
                return usage("-s needs a seed from 1 to 4294967295, decimal or 0x hexadecimal");
            lua_fixed_hash_seed = static_cast<unsigned int>(seed);
        } else if (strcmp(a, "-e") == 0) {
            code = tool_option_value(argc, argv, &argi, &problem);
            if (code == nullptr) return usage(problem);
            argi++;
            break;
        } else if (a[0] == '-' && a[1] != '\0') {
            return usage(std::string("unknown option ") + a);
        } else {
            file = a;
            argi++;
            break;
        }
    }
    if (code == nullptr && file == nullptr) return usage("no script given");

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
    lua_pushcfunction(L, host_select_count);
    lua_setglobal(L, "select_count");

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
        status = lua_resume_cut(co, nullptr, nargs);
        nargs = 0;
        if (status != LUA_YIELD) break;
        if (!lua_cut_parked(co)) lua_settop(co, 0);  // whatever a yield of the main chunk handed over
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
int main(int argc, char **argv) { return lua_main_with_cstack(host_main, argc, argv); }
