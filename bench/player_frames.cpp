// A frame's cost in the player's own programs, whole runs timed from outside:
// `vemox -x CART` (the player as the window runs it, paced by its clock) and
// `vxrun CART` (the simulated clock), each on carts that stop themselves
// after the frames they are given. A frame's processor time (user and
// system) and page faults are the difference between a long and a short run
// over the frames between them, so the start counts for neither. The carts:
// an empty one, and six sub(s,2) of a 1 MiB text a frame, in _update and in
// _draw: a script state whose freed blocks came back as fresh pages paid
// some 1,500 faults a frame for them (15-60 us each here, by the load).
// Prints each row's median over the rounds and the load average.
// Run by hand from the build's bench folder:
//   bench_player_frames [ROUNDS] [BUSY] [FOLDER]
// (3 rounds; BUSY processes spin on other cores meanwhile, 0 by default;
// FOLDER holds the vxrun and vemox to time, by default "..").
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_cart.h"
#include "bench_program.h"
#include "child_run.h"

namespace {

constexpr int LONG_RUN = 300;
constexpr int SHORT_RUN = 30;

struct bench_cart {
    const char *name;
    const char *update;
    const char *draw;
};

const bench_cart carts[] = {
    {"empty cart, 30 fps", "", ""},
    {"six sub of 1 MiB in _update", "for i=1,6 do local t=sub(s,2) end", ""},
    {"six sub of 1 MiB in _draw", "", "for i=1,6 do local t=sub(s,2) end"},
};

// The cart stops after the frames its parameter gives.
bool write_cart(const std::string &path, const bench_cart &cart) {
    std::string code = "frames=tonum(stat(6)) n=0 s='x' for i=1,20 do s=s..s end\n"
                       "function _update() " + std::string(cart.update) +
                       " n+=1 if n>=frames then stop() end end\n"
                       "function _draw() " + std::string(cart.draw) + " end";
    return write_bench_cart(path, code.c_str(), 0);
}

struct per_frame {
    std::vector<double> processor_ms, faults;
};

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

std::vector<pid_t> spin(int count) {
    std::vector<pid_t> spinning;
    for (int i = 0; i < count; i++) {
        pid_t pid = fork();
        if (pid == 0) {
            volatile unsigned n = 0;
            for (;;) n = n + 1;
        }
        if (pid > 0) spinning.push_back(pid);
    }
    return spinning;
}

void stop_spinning(const std::vector<pid_t> &spinning) {
    for (pid_t pid : spinning) kill(pid, SIGKILL);
    for (pid_t pid : spinning) waitpid(pid, nullptr, 0);
}

}  // namespace

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_player_frames [ROUNDS] [BUSY] [FOLDER]\nA frame's processor time and page faults in "
                    "vemox -x and vxrun (3 rounds; BUSY processes spinning meanwhile; FOLDER holds the programs, "
                    "by default ..).",
                    3);
    int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    int busy = argc > 2 ? std::max(0, std::atoi(argv[2])) : 0;
    std::string programs = argc > 3 ? argv[3] : "..";
    std::string folder = bench_scratch_folder("bench_player_frames");
    if (folder.empty()) return 1;
    std::string home = folder + "/home/";
    std::vector<pid_t> spinning = spin(busy);

    auto run = [&](bool player, const std::string &cart, int frames, child_usage *usage) {
        std::string n = std::to_string(frames);
        if (player) return run_child({programs + "/vemox", "-x", cart, "-home", home, "-p", n}, usage);
        return run_child({programs + "/vxrun", cart, "-f", n, "--param", n}, usage);
    };
    std::printf("%d rounds, %d busy processes; medians   processor ms a frame   faults a frame\n", rounds, busy);
    int status = 0;
    for (const bench_cart &cart : carts) {
        std::string path = folder + "/cart.vx";
        if (!write_cart(path, cart)) return 1;
        for (bool player : {true, false}) {
            per_frame measured;
            for (int r = 0; r < rounds; r++) {
                child_usage short_run, long_run;
                if (!run(player, path, SHORT_RUN, &short_run) || !run(player, path, LONG_RUN, &long_run)) {
                    std::printf("%s failed (run from the build's bench folder)\n", player ? "vemox" : "vxrun");
                    status = 1;
                    break;
                }
                measured.processor_ms.push_back((long_run.processor_ms - short_run.processor_ms) /
                                                (LONG_RUN - SHORT_RUN));
                measured.faults.push_back(static_cast<double>(long_run.faults - short_run.faults) /
                                          (LONG_RUN - SHORT_RUN));
            }
            std::printf("%-8s %-30s %8.2f %18.1f\n", player ? "vemox -x" : "vxrun", cart.name,
                        median(measured.processor_ms), median(measured.faults));
        }
    }
    stop_spinning(spinning);
    double load[1] = {0};
    if (getloadavg(load, 1) == 1) std::printf("load average at the end: %.1f\n", load[0]);
    std::printf("target: six sub of 1 MiB at most 5 ms a frame and no fault a frame once warm, at any load\n");
    std::system((std::string("rm -rf '") + folder + "'").c_str());
    return status;
}
