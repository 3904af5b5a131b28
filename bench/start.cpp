// Start-up of a run without a window: `vxrun CART -f 1` and `vemox -x CART`
// on a one-line cart, against `lua5.2 -e 'print(1)'`, the start of a bare
// interpreter. The three run in turn, round after round, so that a busy
// machine slows each alike. Prints each command's median wall time and
// processor time (user and system) and its ratio to lua5.2's.
// Run by hand from the build's bench folder: bench_start [ROUNDS] [FOLDER]
// (60 rounds; FOLDER holds the vxrun and vemox to time, by default "..").
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_program.h"
#include "child_run.h"

namespace {

struct timing {
    double wall_ms;
    double processor_ms;
};

struct command {
    const char *name;
    std::vector<std::string> args;
    std::vector<timing> times;
};

// Runs the program with its output thrown away; false when it fails.
bool run_once(command &c) {
    child_usage usage;
    if (!run_child(c.args, &usage)) return false;
    c.times.push_back({usage.wall_ms, usage.processor_ms});
    return true;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_start [ROUNDS] [FOLDER]\n"
                    "  Start-up of vxrun and vemox -x on a one-line cart against lua5.2, 60 rounds by default;\n"
                    "  FOLDER holds the vxrun and vemox to time (by default \"..\": run it from the build's bench\n"
                    "  folder).",
                    2);
    int rounds = argc > 1 ? std::atoi(argv[1]) : 60;
    if (rounds < 1) rounds = 1;
    std::string programs = argc > 2 ? argv[2] : "..";
    std::string folder = bench_scratch_folder("bench_start");
    if (folder.empty()) return 1;
    std::string cart = folder + "/one.vx", home = folder + "/home/";
    FILE *f = std::fopen(cart.c_str(), "w");
    if (!f) return 1;
    std::fprintf(f, "vemo-x cartridge // https://vemox.invalid\nversion 29\n__lua__\nprinth(\"one\")\n");
    std::fclose(f);

    std::vector<command> commands = {
        {"lua5.2 -e 'print(1)'", {"lua5.2", "-e", "print(1)"}, {}},
        {"vxrun CART -f 1", {programs + "/vxrun", cart, "-f", "1"}, {}},
        {"vemox -x CART", {programs + "/vemox", "-x", cart, "-home", home}, {}},
    };
    for (int r = 0; r < rounds; r++)
        for (command &c : commands)
            if (!run_once(c)) {
                std::printf("%s failed (run from the build's bench folder)\n", c.name);
                return 1;
            }

    std::printf("%d rounds; medians          wall ms  (x lua)   processor ms  (x lua)\n", rounds);
    double lua_wall = 0, lua_processor = 0;
    for (command &c : commands) {
        std::vector<double> wall, processor;
        for (const timing &t : c.times) {
            wall.push_back(t.wall_ms);
            processor.push_back(t.processor_ms);
        }
        double w = median(wall), p = median(processor);
        if (&c == &commands[0]) {
            lua_wall = w;
            lua_processor = p;
        }
        std::printf("%-26s %8.1f  (%4.1f)    %8.1f      (%4.1f)\n", c.name, w, w / lua_wall, p,
                    p / lua_processor);
    }
    std::system((std::string("rm -rf '") + folder + "'").c_str());
    return 0;
}
