#pragma once
// Fuzz targets that run scripts take each input on a thread whose stack
// holds the interpreter's deepest native nesting, so that nesting ends in
// "C stack overflow" in every build, as in the player. One such thread
// serves the whole process: a thread with a stack this large costs more to
// make (and, with address checks, to clear) than a small input costs to run.
#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "lua/lcstack.h"

namespace fuzz_cstack {

struct worker_state {
    std::mutex lock;
    std::condition_variable wake, done;
    void (*job)(void *) = nullptr;
    void *ud = nullptr;
    pthread_t thread;
};

inline void *work(void *p) {
    worker_state *w = static_cast<worker_state *>(p);
    std::unique_lock<std::mutex> hold(w->lock);
    for (;;) {
        w->wake.wait(hold, [w] { return w->job != nullptr; });
        void (*job)(void *) = w->job;
        hold.unlock();
        job(w->ud);
        hold.lock();
        w->job = nullptr;
        w->done.notify_all();
    }
}

// The process's worker, made on first use and never ended (it waits, idle,
// when the process exits); null when no thread can be made.
inline worker_state *worker() {
    static worker_state *w = [] {
        worker_state *made = new worker_state;
        pthread_attr_t attr;
        bool started = false;
        if (pthread_attr_init(&attr) == 0) {
            started = pthread_attr_setstacksize(&attr, LUA_CSTACK_SIZE) == 0 &&
                      pthread_create(&made->thread, &attr, work, made) == 0;
            if (started) pthread_detach(made->thread);
            pthread_attr_destroy(&attr);
        }
        if (!started) {
            delete made;
            return static_cast<worker_state *>(nullptr);
        }
        return made;
    }();
    return w;
}

}  // namespace fuzz_cstack

// Runs f(ud) on the worker and waits for it; at once when called on the
// worker itself, or on the caller's own stack when no worker could be made.
inline void fuzz_on_cstack(void (*f)(void *), void *ud) {
    fuzz_cstack::worker_state *w = fuzz_cstack::worker();
    if (!w || pthread_equal(pthread_self(), w->thread)) {
        f(ud);
        return;
    }
    std::unique_lock<std::mutex> hold(w->lock);
    w->job = f;
    w->ud = ud;
    w->wake.notify_all();
    w->done.wait(hold, [w] { return w->job == nullptr; });
}

inline int fuzz_with_cstack(int (*one_input)(const uint8_t *, size_t), const uint8_t *data, size_t size) {
    struct call {
        int (*one_input)(const uint8_t *, size_t);
        const uint8_t *data;
        size_t size;
    } c{one_input, data, size};
    fuzz_on_cstack([](void *p) {
        call *c = static_cast<call *>(p);
        c->one_input(c->data, c->size);
    }, &c);
    return 0;
}
