// What host work costs against the units it is charged: for each kind of
// console/host_work.h, and for the interpreter's own charges that grow with
// a call's input, a cart started as vxrun starts one loops on the call as a
// cart meets it. The host time of the loop, less that of the same loop with
// a stand-in call that does no host work, and the units asked (host work
// units, free or paid, and the spend_cpu units of the charges the machine
// gives), less the stand-in's, give the cost of a call and the nanoseconds
// a unit: a unit should be about 1 ns. The last lines give the scale of
// script (a budget-bound frame is 279,620 cycles) and what a frame's budget
// and free share of host work come to here.
// Each probe runs a few times; the
// nanoseconds are the median, with the least and the most seen. Run by hand
// on a release build; a word given keeps the probes whose kind or call
// holds it.
//
// A kind added to host_work_kind needs one probe below (or a place among
// those measured elsewhere); the build fails until it has one.
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench_cart.h"
#include "bench_program.h"
#include "console/host_work.h"
#include "console/state.h"
#include "lua/lcpu.h"
#include "lua/lua.h"
#include "shell/headless.h"

namespace {

// The table goes to the standard output the bench was given; the carts'
// own standard output (printh without a file) goes to /dev/null.
FILE *table = stdout;

// Rows for the interpreter's charges, which have no host_work_kind.
constexpr int INTERPRETER = -1;

struct probe {
    int kind;                // a host_work_kind, or INTERPRETER
    const char *name;        // the kind's name, or the charge's
    const char *units;       // for INTERPRETER rows: the charge, as text
    const char *setup;       // cart code run once, before the loops
    const char *call;        // one call as a cart makes it (i counts the calls)
    const char *standin;     // the same without the host work; null: one cheap native call
    const char *each = "";   // run before each timed loop, with its count n
    int comment_bytes = 0;   // comment lines in the cart, up to this size
};

#define KIND(k) k, #k, nullptr

// Numbers are 16.16: texts are built by doubling, counts stay below 32768.
constexpr probe probes[] = {
    {KIND(HOST_FILE_FOUND), "cstore(0,0,16,'b.vx')", "reload(0,0,16,'b.vx')", nullptr},
    {KIND(HOST_FILE_FOUND), "", "reload(0,0,16,'none.vx')", nullptr},
    // A whole cart's file read against none at all.
    {KIND(HOST_FILE_BYTE), "for a=0,0x42ff do poke(a,a*7) end cstore(0,0,0x4300,'full.vx')",
     "reload(0,0,16,'full.vx')", "reload(0,0,16,'none.vx')"},
    {KIND(HOST_FILE_BYTE), "for a=0,0x42ff do poke(a,a*7) end cstore(0,0,0x4300,'full.vx.png')",
     "reload(0,0,16,'full.vx.png')", "reload(0,0,16,'none.vx')"},
    {KIND(HOST_PICTURE_ENCODED), "for a=0,0x42ff do poke(a,a*7) end cstore(0,0,0x4300,'full.vx.png') cstore(0,0,0x4300,'full.vx')",
     "cstore(0,0,16,'full.vx.png')", "cstore(0,0,16,'full.vx')"},
    {KIND(HOST_FILE_REPLACED), "", "cstore(0,0,16,'b.vx')", nullptr},
    {KIND(HOST_FILE_REPLACED), "", "save()", nullptr, "", 60000},
    {KIND(HOST_FOLDER_MADE), "", "mkdir('x')", nullptr},
    {KIND(HOST_FOLDER_ENTERED), "mkdir('x')", "cd('/x')", nullptr},
    // A folder 32 parts deep made again against one part deep.
    {KIND(HOST_PATH_PART), "p='a' mkdir(p) for k=2,32 do p=p..'/a' mkdir(p) end", "mkdir(p)", "mkdir('a')"},
    {KIND(HOST_FOLDER_LISTED), "cstore(0,0,16,'a.vx') cstore(0,0,16,'b.vx')", "ls()", nullptr},
    {KIND(HOST_ENTRY_LISTED), "for k=1,256 do cstore(0,0,16,'e'..k..'.vx') end", "ls()", nullptr},
    {KIND(HOST_LOG_APPENDED), "", "printh('a line of a log','log')", nullptr},
    {KIND(HOST_LOG_APPENDED), "", "printh('a line of a log','log',true)", nullptr},
    // A log of 256 KiB written over against one of a line.
    {KIND(HOST_KIB_WRITTEN), "s='abcdefgh' for k=1,15 do s=s..s end", "printh(s,'log',true)",
     "printh('a','log',true)"},
    {KIND(HOST_SCREEN_COPIED), "", "extcmd('label')", nullptr},
    {KIND(HOST_REQUEST), "", "extcmd('no_such_request')", nullptr},
    {KIND(HOST_REQUEST), "", "extcmd('pause')", nullptr},
    {KIND(HOST_PARAMETER_READ), "s='' for k=1,1000 do s=s..'v:1 ' end", "serial(1,s)", nullptr},
    {KIND(HOST_PARAMETER_READ), "s='' for k=1,1365 do s=s..'a:1' end", "serial(1,s)", nullptr},
    {KIND(HOST_CODE_COMPRESSED), "", "info()", nullptr, "", 60000},
    {KIND(HOST_ERROR_CAUGHT), "function f() error('x') end function g() end", "coresume(cocreate(f))",
     "coresume(cocreate(g))"},
    // A table given a __gc metatable behind 20,000 newer objects, each call
    // a table of its own; the stand-in gives a metatable without __gc.
    {INTERPRETER, "objects passed", "2/object", "gc={__gc=function() end} plain={}",
     "setmetatable(old[i],gc)", "setmetatable(old[i],plain)",
     "old={} for k=1,n do old[k]={} end new={} for k=1,20000 do new[k]={} end"},
    {INTERPRETER, "count, del", "1/element", "t={} for k=1,8192 do t[k]=k end", "count(t,-1)", "count(t)"},
    {INTERPRETER, "split", "1/byte",
     "s='1,' for k=1,12 do s=s..s end", "split(s)", nullptr},
    {INTERPRETER, "split into characters", "1/byte",
     "s='ab' for k=1,12 do s=s..s end", "split(s,'')", nullptr},
    {KIND(HOST_OUTPUT_WRITTEN), "", "printh('a line')", nullptr},
    // The text converted to UTF-8, to the clipboard (none without a window),
    // so that no file write is in its time.
    {KIND(HOST_KIB_CONVERTED), "s='abcdefgh' for k=1,13 do s=s..s end", "printh(s,'@clip')", nullptr},
    {KIND(HOST_KIB_CONVERTED), "s=chr(128)..chr(129)..chr(130)..chr(131) for k=1,14 do s=s..s end",
     "printh(s,'@clip')", nullptr},
    {INTERPRETER, "text made (sub)", "1/64 bytes", "s='x' for k=1,20 do s=s..s end", "sub(s,2)", nullptr},
};

#undef KIND

// A buffer's first pages are touched once a run, never in a loop of calls:
// bench_host_frames' clipboard row holds them in its first frame.
constexpr int measured_elsewhere[] = {HOST_KIB_FRESH};

constexpr bool every_kind_probed() {
    for (int kind = 0; kind < HOST_WORK_KINDS; kind++) {
        bool found = false;
        for (int k : measured_elsewhere) found = found || k == kind;
        for (const probe &p : probes) found = found || p.kind == kind;
        if (!found) return false;
    }
    return true;
}
static_assert(every_kind_probed(), "each host_work_kind needs a probe");

struct loop_cost {
    double ns;      // host time
    double cpu_ns;  // the thread's processor time
    double units;   // host work units asked, and units charged through spend_cpu
    double cycles;  // all the budget counted: instructions and units (two cycles a unit)
};

double thread_cpu_ns() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

// Runs the cart's loop of n calls with every call paying and no budget to
// end it.
loop_cost run_loop(lua_State *L, const char *function, int n) {
    lua_set_cpu_cycles_slice_max(INT64_MAX);
    lua_getglobal(L, "bench_prepare");
    lua_pushinteger(L, n);
    if (lua_pcall(L, 1, 0, 0) != LUA_OK) {
        std::fprintf(table, "prepare: %s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_host_work_new_update();
    lua_reset_cpu_cycles();
    lua_cpu_prepare_for_resume();  // the last frame's cut is no longer asked for
    int64_t charged = pstate.vemox_system_cycles, host_units = vx_cpu.host_units;
    lua_getglobal(L, function);
    lua_pushinteger(L, n);
    auto start = std::chrono::steady_clock::now();
    double cpu_start = thread_cpu_ns();
    int status = lua_pcall(L, 1, 0, 0);
    double cpu_ns = thread_cpu_ns() - cpu_start;
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (status != LUA_OK) {
        std::fprintf(table, "%s: %s\n", function, lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    // The system cycles hold the host work paid past the free share too.
    host_units = vx_cpu.host_units - host_units;
    double spent = (pstate.vemox_system_cycles - charged - lua_host_work_cycles(std::max<int64_t>(host_units - LUA_HOST_FREE_UNITS, 0))) / 2.0;
    return {ns, cpu_ns, static_cast<double>(host_units) + std::max(spent, 0.0),
            static_cast<double>(lua_get_cpu_cycles())};
}

// A call's cost, the median of the runs, with the least and the most seen.
struct probe_result {
    bool ran = false;
    double units = 0;  // charged
    double ns = 0, least = 0, most = 0;
    double cpu_ns = 0;
    double script_ns = 0;  // a cycle of script, as a budget-bound cart runs it
};

constexpr int RUNS = 7;
constexpr double LOOP_NS = 20e6;  // each timed loop's length, about
constexpr int MOST_CALLS = 30000;

double median(std::vector<double> &v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

probe_result measure(const probe &p, const std::string &path) {
    std::string code = std::string("function bench_setup() ") + p.setup + " end\nfunction bench_prepare(n) " + p.each +
                       " end\nfunction bench_probe(n) for i=1,n do " + p.call +
                       " end end\nfunction bench_standin(n) for i=1,n do " + (p.standin ? p.standin : "min(i,1)") +
                       " end end\nfunction bench_script(n) local x=0 for i=1,n do x+=1 end end\n"
                       "function _update60() end\n";
    probe_result result;
    if (!write_bench_cart(path, code.c_str(), p.comment_bytes)) return result;
    // The player starts once; each probe's cart starts in it as a fresh start would.
    static bool started = false;
    headless_run_options options = {path.c_str(), nullptr};
    if ((started ? headless_run_restart(options) : headless_run_start(options)) != 0) return result;
    started = true;
    for (int i = 0; i < 3; i++) headless_run_frame(0);
    lua_State *L = pstate.L0;
    lua_getglobal(L, "bench_probe");
    bool defined = lua_isfunction(L, -1);
    lua_pop(L, 1);
    if (!headless_run_ended() && defined) {
        run_loop(L, "bench_setup", 0);
        loop_cost once = run_loop(L, "bench_probe", 1);
        int n = std::clamp(static_cast<int>(LOOP_NS / std::max(once.ns, 1.0)), 1, MOST_CALLS);
        std::vector<double> ns, cpu_ns, units, script_ns;
        for (int r = 0; r < RUNS; r++) {
            loop_cost work = run_loop(L, "bench_probe", n);
            loop_cost script = run_loop(L, "bench_standin", n);
            ns.push_back((work.ns - script.ns) / n);
            cpu_ns.push_back((work.cpu_ns - script.cpu_ns) / n);
            units.push_back((work.units - script.units) / n);
            loop_cost plain = run_loop(L, "bench_script", MOST_CALLS);
            script_ns.push_back(plain.ns / plain.cycles);
        }
        result = {true, median(units), median(ns), ns.front(), ns.back(), median(cpu_ns), median(script_ns)};
    }
    return result;
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_host_work [WORD]\n"
                    "  What each kind of host work costs against the units it is charged (a unit should be about\n"
                    "  1 ns); WORD keeps the probes whose kind or call holds it.",
                    1);
    std::string folder = bench_scratch_folder("bench_host_work");
    if (folder.empty()) return 1;
    std::string path = folder + "/cart.vx";
    int out = dup(STDOUT_FILENO);
    if (out < 0 || !(table = fdopen(out, "w")) || !std::freopen("/dev/null", "w", stdout)) return 1;
    std::fprintf(table, "%-22s %-36s %-10s %9s %10s %19s %10s %7s %7s\n", "kind", "call", "units", "charged", "ns",
                "least-most", "cpu ns", "ns/unit", "cpu/unit");
    std::vector<double> script_ns;
    for (const probe &p : probes) {
        // A word on the command line keeps the probes whose kind or call holds it.
        if (argc > 1 && !std::strstr(p.name, argv[1]) && !std::strstr(p.call, argv[1])) continue;
        probe_result r = measure(p, path);
        const char *name = p.kind == INTERPRETER ? p.name : p.name + 5;  // without HOST_
        std::string units = p.kind == INTERPRETER ? p.units : std::to_string(host_work_units[p.kind]);
        if (!r.ran) {
            std::fprintf(table, "%-22s %-36s did not run\n", name, p.call);
            continue;
        }
        std::string spread = std::to_string(std::lround(r.least)) + "-" + std::to_string(std::lround(r.most));
        double units_charged = std::max(r.units, 1.0);
        std::fprintf(table, "%-22s %-36s %-10s %9.0f %10.0f %19s %10.0f %7.2f %7.2f\n", name, p.call, units.c_str(),
                     r.units, r.ns, spread.c_str(), r.cpu_ns, r.ns / units_charged, r.cpu_ns / units_charged);
        std::fflush(table);
        script_ns.push_back(r.script_ns);
    }
    if (!script_ns.empty()) {
        double cycle_ns = median(script_ns);
        std::fprintf(table, "script: %.2f ns a cycle, a spend_cpu unit is two\n", cycle_ns);
        std::fprintf(table,
                     "a 30 fps frame's budget: %.2f ms of script, or %.1f ms of host work (%lld units) past the "
                     "update's free %.1f ms (%lld units)\n",
                     LUA_HOST_BUDGET_CYCLES * cycle_ns / 1e6, LUA_HOST_UNITS_PER_BUDGET / 1e6,
                     static_cast<long long>(LUA_HOST_UNITS_PER_BUDGET), LUA_HOST_FREE_UNITS / 1e6,
                     static_cast<long long>(LUA_HOST_FREE_UNITS));
    }
    headless_run_finish();
    std::remove(path.c_str());
    rmdir(folder.c_str());
    return 0;
}
