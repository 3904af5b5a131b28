// A worker thread that runs while it has work.
#include "framework/worker.h"

#include <system_error>
#include <thread>

void mebo_worker_wake(mebo_worker &worker, std::unique_lock<std::mutex> &hold, mebo_worker_drain drain) {
    if (worker.running) return;
    try {
        std::thread([&worker, drain] {
            std::unique_lock<std::mutex> held(worker.lock);
            drain(held);
            worker.running = false;
            worker.idle.notify_all();
        }).detach();  // it ends on its own; mebo_worker_wait waits for it
        worker.running = true;
    } catch (const std::system_error &) {
        drain(hold);
    }
}

void mebo_worker_wait(mebo_worker &worker) {
    std::unique_lock<std::mutex> hold(worker.lock);
    worker.idle.wait(hold, [&worker] { return !worker.running; });
}
