// Measures what a file with two names costs to write whole (in place, with a kept copy) against the same file with one.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_program.h"
#include "framework/replace_file.h"

// Only the calling thread's processor time, in milliseconds, so time spent waiting on the disk
// stays out of the cpu columns.
static double thread_cpu_ms() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Errors are ignored: this only lays down the old contents before a timed round.
static void write_file(const std::string &path, const std::string &text) {
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

struct timing {
    double wall_ms, cpu_ms;
};

// The median time of a write whole of `now` over `old`, as a print log
// is written (left to the system to sync), the file having `names` names.
static timing rewrite(const std::string &folder, const std::string &old, const std::string &now, int names) {
    // An odd count, so after sorting, index rounds / 2 (10 of 21) is the true middle.
    const int rounds = 21;
    std::string path = folder + "/log.txt", other = folder + "/other.txt";
    std::vector<double> wall, cpu;
    // Writes the whole new text into the file the replace hands over; a short write reports
    // failure.
    auto put = [&](cfile *f) { return mebo_fwrite(now.data(), 1, (int)now.size(), f) == (int)now.size(); };
    for (int r = 0; r < rounds; r++) {
        // Both names go first, so each round starts from a fresh file with a single name, and the
        // second is linked only when asked.
        unlink(path.c_str());
        unlink(other.c_str());
        write_file(path, old);
        if (names > 1) link(path.c_str(), other.c_str());
        // Flushes the old file and the link before the clock starts, so the timed write does not
        // pay for the setup's dirty data.
        sync();
        double cpu_start = thread_cpu_ms();
        auto start = std::chrono::steady_clock::now();
        if (mebo_replace_file(path.c_str(), put, nullptr, REPLACE_SYNC_NONE) != 0) std::perror("rewrite");
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        cpu.push_back(thread_cpu_ms() - cpu_start);
    }
    unlink(path.c_str());
    unlink(other.c_str());
    // Wall and cpu times are sorted apart, so the two medians may come from different rounds.
    std::sort(wall.begin(), wall.end());
    std::sort(cpu.begin(), cpu.end());
    return {wall[rounds / 2], cpu[rounds / 2]};
}

int main(int argc, char **argv) {
    bench_arguments(argc, argv,
                    "bench_kept_copy\n"
                    "  A write whole of a file with two names (in place, a copy kept) against the same with one:\n"
                    "  a 1 MiB log over one of 16 MiB, and over one of 1 MiB.");
    std::string folder = bench_scratch_folder("bench_kept_copy");
    if (folder.empty()) return 1;
    std::string line_old = "an old line of the log 0123456789\n", line_new = "a new line of the log 9876543210\n";
    std::string old16, old1, now;
    while (old16.size() < (16u << 20)) old16 += line_old;
    while (now.size() < (1u << 20)) now += line_new;
    // The same length as the new text, so this case overwrites an equal size rather than shrinking
    // a larger file.
    old1 = old16.substr(0, now.size());
    std::printf("%-36s %12s %12s %12s %12s %8s\n", "1 MiB written whole over", "1 name ms", "1 name cpu",
                "2 names ms", "2 names cpu", "cpu x");
    for (const auto &[what, old] : {std::pair<const char *, const std::string &>{"16 MiB", old16}, {"1 MiB", old1}}) {
        timing one = rewrite(folder, old, now, 1), two = rewrite(folder, old, now, 2);
        // The last column is two names' cpu over one name's; a zero cpu time for one name prints
        // inf or nan.
        std::printf("%-36s %12.2f %12.2f %12.2f %12.2f %8.2f\n", what, one.wall_ms, one.cpu_ms,
                    two.wall_ms, two.cpu_ms, two.cpu_ms / one.cpu_ms);
    }
    rmdir(folder.c_str());
    return 0;
}
