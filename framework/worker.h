#pragma once
// A worker thread that runs only while it has work: the first job handed
// over while none runs starts it, and it ends once its queue is empty. Its
// owner keeps the queue under `lock` and gives the function that empties
// it. A plain thread: the framework's threads are SDL's, and a run without a
// window never loads SDL.
#include <condition_variable>
#include <mutex>

struct mebo_worker {
    std::mutex lock;
    std::condition_variable idle;  // the thread ended
    bool running = false;          // under lock
};

// Empties the owner's queue; called with the worker's lock held by `hold`,
// which it may let go while it works.
using mebo_worker_drain = void (*)(std::unique_lock<std::mutex> &hold);

// After a job was queued, with the lock held by `hold`: starts the thread
// unless one runs. With no thread to be had, the queue is emptied here,
// late rather than lost.
void mebo_worker_wake(mebo_worker &worker, std::unique_lock<std::mutex> &hold, mebo_worker_drain drain);
// Waits until no thread runs: every job queued before has been carried out.
void mebo_worker_wait(mebo_worker &worker);
