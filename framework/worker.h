#pragma once
// A worker thread that runs while it has work: the first job handed over
// while none runs starts it, and once its queue is empty it waits a while
// for the next job before it ends, so that a job a frame does not start a
// thread a frame. Its owner keeps the queue under `lock` and gives the
// function that empties it. A plain thread: the framework's threads are
// SDL's, and a run without a window never loads SDL.
#include <condition_variable>
#include <mutex>

struct mebo_worker_state {
    std::mutex lock;
    std::condition_variable idle;  // the thread ended
    std::condition_variable more;  // a job was queued, or the thread is asked to end
    bool running = false;          // under lock, as the rest
    bool woken = false;            // a job was queued while the thread ran
    bool ending = false;           // mebo_worker_wait asks a waiting thread to end
};

struct mebo_worker {
    // Never freed: a thread waiting for its next job may still wait on it
    // while the program ends and its records go.
    mebo_worker_state &state = *new mebo_worker_state;
    std::mutex &lock = state.lock;
};

// Empties the owner's queue; called with the worker's lock held by `hold`,
// which it may let go while it works.
using mebo_worker_drain = void (*)(std::unique_lock<std::mutex> &hold);

// After a job was queued, with the lock held by `hold`: starts the thread
// unless one runs, or wakes the one that waits. With no thread to be had,
// the queue is emptied here, late rather than lost.
void mebo_worker_wake(mebo_worker &worker, std::unique_lock<std::mutex> &hold, mebo_worker_drain drain);
// Waits until no thread runs: every job queued before has been carried out.
void mebo_worker_wait(mebo_worker &worker);
