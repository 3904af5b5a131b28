#pragma once
// The stand-in web service (stand_in_server.py) for download tests: started
// once per test program on 127.0.0.1 at a free port, with the proxy
// variables cleared so the downloader goes straight to it.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

extern char **environ;

struct stand_in_server {
    test_temp_dir dir;
    pid_t pid = 0;
    int port = 0;

    std::string file(const std::string &name) const { return dir.file(name); }

    bool start() {
        for (const char *name : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                                 "no_proxy", "NO_PROXY", "WGETRC"})
            unsetenv(name);
        std::string script = test_source_dir() + "/tests/browser/stand_in_server.py";
        std::string log = file("requests.log"), portfile = file("port");
        std::vector<std::string> args = {"python3", script, dir.path, log, portfile};
        std::vector<char *> argv;
        for (std::string &a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid, "python3", nullptr, nullptr, argv.data(), environ) != 0) return false;
        for (int i = 0; i < 1000 && !port; i++) {
            std::ifstream in(portfile);
            if (!(in >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return port != 0;
    }

    ~stand_in_server() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    }

    std::string address() const { return "http://127.0.0.1:" + std::to_string(port); }

    // "SUBSTRING FILE [hold]" lines, see the script.
    void routes(const std::string &text) const { test_write_file(file("routes.txt"), text); }
    void release(const std::string &name) const { test_write_file(file("release-" + name), ""); }

    std::vector<std::string> requests() const {
        std::vector<std::string> out;
        std::ifstream in(file("requests.log"));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }
};

// Polls until the condition holds or about 30 seconds pass; the downloader
// is another process, so this is the one wait tests make on real time.
inline bool wait_until(const std::function<bool()> &condition) {
    for (int i = 0; i < 3000; i++) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return condition();
}
