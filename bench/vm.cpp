// Times the interpreter on whole-number scripts against the stock
// interpreter of the language it grew from, both run as programs on the same
// files: vxlua with the console's cycle budget on (-b 139810), and lua5.2.
// Each script runs nine times in each, in pairs taken back to back (which of
// the two goes first alternates). Prints each program's best processor time,
// the ratio of the bests, and the median of the nine pairs' ratios: a pair
// runs within a second or two, so a change in the host's speed between pairs
// weighs on both of its runs alike, where the two bests may come from
// different minutes.
// Run by hand: bench_vm [path to vxlua] (default: the build's vxlua).
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench_program.h"

static const char *const scripts[] = {"fib", "loops", "tables", "strings", "methods", "closures", "strbuild"};
static const int runs = 9;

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

struct comparison {
    double best_a = 1e9, best_b = 1e9;
    double median_ratio = 0;  // of a/b over the pairs
    bool failed_a = false, failed_b = false;
};

// `runs` pairs of runs of two commands.
static comparison compare(const std::string &a, const std::string &b) {
    comparison c;
    std::vector<double> ratios;
    for (int i = 0; i < runs; i++) {
        double ta, tb;
        if (i % 2 == 0) {
            ta = run_time(a);
            tb = run_time(b);
        } else {
            tb = run_time(b);
            ta = run_time(a);
        }
        c.failed_a = ta < 0;
        c.failed_b = tb < 0;
        if (c.failed_a || c.failed_b) return c;
        c.best_a = std::min(c.best_a, ta);
        c.best_b = std::min(c.best_b, tb);
        if (tb > 0) ratios.push_back(ta / tb);
    }
    if (!ratios.empty()) {
        std::nth_element(ratios.begin(), ratios.begin() + ratios.size() / 2, ratios.end());
        c.median_ratio = ratios[ratios.size() / 2];
    }
    return c;
}

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_vm [VXLUA]\n"
                    "  The interpreter on whole-number scripts against lua5.2; VXLUA is the vxlua to time (the\n"
                    "  build's by default).",
                    1);
    std::string here = __FILE__;
    std::string dir = here.substr(0, here.find_last_of('/')) + "/scripts/";
    std::string self = argv[0];
    std::string vxlua = argc > 1 ? argv[1] : self.substr(0, self.find_last_of('/')) + "/../vxlua";
    printf("%-10s %10s %10s %8s %8s\n", "script", "vxlua s", "lua5.2 s", "bests", "pairs");
    double product_bests = 1, product_pairs = 1;
    int counted = 0;
    for (const char *name : scripts) {
        std::string file = dir + name + ".lua";
        comparison c = compare(vxlua + " -b 139810 " + file + " > /dev/null", "lua5.2 " + file + " > /dev/null");
        if (c.failed_a || c.failed_b) {
            printf("%-10s failed (vxlua %s, lua5.2 %s)\n", name, c.failed_a ? "failed" : "ok",
                   c.failed_b ? "failed" : "ok");
            continue;
        }
        double bests = c.best_a / c.best_b;
        printf("%-10s %10.3f %10.3f %8.2f %8.2f\n", name, c.best_a, c.best_b, bests, c.median_ratio);
        product_bests *= bests;
        product_pairs *= c.median_ratio;
        counted++;
    }
    if (counted > 0) {
        printf("%-10s %10s %10s %8.2f %8.2f\n", "geomean", "", "", std::pow(product_bests, 1.0 / counted),
               std::pow(product_pairs, 1.0 / counted));
    }
    return 0;
}
