// Times the interpreter on whole-number scripts against the stock
// interpreter of the language it grew from, both run as programs on the same
// files: vxlua with the console's cycle budget on (-b 139810), and lua5.2.
// Prints each script's best processor time of seven runs of each, taken in
// turn, and the ratio vxlua/lua5.2.
// Run by hand: bench_vm [path to vxlua] (default: the build's vxlua).
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

static const char *const scripts[] = {"fib", "loops", "tables", "strings", "methods", "closures", "strbuild"};
static const int runs = 7;

// Processor time (user and system) used by finished child processes.
static double children_seconds() {
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

// Processor time of one run of a command, in seconds (steadier than wall
// time on a busy machine); negative when it failed.
static double run_time(const std::string &command) {
    double start = children_seconds();
    int status = system(command.c_str());
    double t = children_seconds() - start;
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return t;
}

// Best times of `runs` runs of two commands, taken in turn so that a change
// of the machine's load weighs on both alike; negative when one failed.
static void best_times(const std::string &a, const std::string &b, double *best_a, double *best_b) {
    *best_a = *best_b = 1e9;
    for (int i = 0; i < runs; i++) {
        double ta = run_time(a);
        double tb = run_time(b);
        if (ta < 0 || tb < 0) {
            *best_a = ta < 0 ? -1 : ta;
            *best_b = tb < 0 ? -1 : tb;
            return;
        }
        *best_a = std::min(*best_a, ta);
        *best_b = std::min(*best_b, tb);
    }
}

int main(int argc, char **argv) {
    std::string here = __FILE__;
    std::string dir = here.substr(0, here.find_last_of('/')) + "/scripts/";
    std::string self = argv[0];
    std::string vxlua = argc > 1 ? argv[1] : self.substr(0, self.find_last_of('/')) + "/../vxlua";
    printf("%-10s %10s %10s %8s\n", "script", "vxlua s", "lua5.2 s", "ratio");
    double product = 1;
    int counted = 0;
    for (const char *name : scripts) {
        std::string file = dir + name + ".lua";
        double vx, ref;
        best_times(vxlua + " -b 139810 " + file + " > /dev/null", "lua5.2 " + file + " > /dev/null", &vx, &ref);
        if (vx < 0 || ref < 0) {
            printf("%-10s failed (vxlua %s, lua5.2 %s)\n", name, vx < 0 ? "failed" : "ok", ref < 0 ? "failed" : "ok");
            continue;
        }
        printf("%-10s %10.3f %10.3f %8.2f\n", name, vx, ref, vx / ref);
        product *= vx / ref;
        counted++;
    }
    if (counted > 0) {
        double geomean = std::pow(product, 1.0 / counted);
        printf("%-10s %10s %10s %8.2f\n", "geomean", "", "", geomean);
    }
    return 0;
}
