// A worker thread that runs while it has work, and a while after.
#include "framework/worker.h"

#include <chrono>
#include <system_error>
#include <thread>

namespace {
// How long a thread waits for its next job: a thread started costs a dozen
// system calls, a wait for more one.
constexpr auto WORKER_LINGER = std::chrono::seconds(2);
}  // namespace

void mebo_worker_wake(mebo_worker &worker, std::unique_lock<std::mutex> &hold, mebo_worker_drain drain) {
    mebo_worker_state &state = worker.state;
    if (state.running) {
        state.woken = true;
        state.more.notify_one();
        return;
    }
    try {
        std::thread([&state, drain] {
            std::unique_lock<std::mutex> held(state.lock);
            for (;;) {
                drain(held);
                state.more.wait_for(held, WORKER_LINGER, [&state] { return state.woken || state.ending; });
                if (!state.woken) break;
                state.woken = false;
            }
            state.running = false;
            state.ending = false;
            state.idle.notify_all();
        }).detach();  // it ends on its own; mebo_worker_wait waits for it
        state.running = true;
    } catch (const std::system_error &) {
        drain(hold);
    }
}

void mebo_worker_wait(mebo_worker &worker) {
    mebo_worker_state &state = worker.state;
    std::unique_lock<std::mutex> hold(state.lock);
    if (!state.running) return;
    state.ending = true;
    state.more.notify_one();
    state.idle.wait(hold, [&state] { return !state.running; });
}
