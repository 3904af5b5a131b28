/*
 * Runs a callback on a new thread with LUA_CSTACK_SIZE of stack and waits for it, falling back to
 * the caller's own stack when that thread cannot be set up.
 */
#include "lua/lcstack.h"

#include <pthread.h>

namespace {

struct job {
    void (*f)(void *);
    void *ud;
};

void *run_job(void *p) {
    job *j = static_cast<job *>(p);
    j->f(j->ud);
    return nullptr;
}

bool run_on_thread(job *j) {
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0) return false;
    pthread_t thread;
    bool started = pthread_attr_setstacksize(&attr, LUA_CSTACK_SIZE) == 0 &&
                   pthread_create(&thread, &attr, run_job, j) == 0;
    pthread_attr_destroy(&attr);
    // Joining before returning keeps j, which lives on the caller's stack, valid for the whole
    // run.
    if (started) pthread_join(thread, nullptr);
    return started;
}

}  // namespace

void lua_run_with_cstack(void (*f)(void *), void *ud) {
    job j{f, ud};
    if (!run_on_thread(&j)) f(ud);
}
