#pragma once
// The native stack that running scripts needs. Native calls nest up to
// LUAI_MAXCCALLS levels before "C stack overflow", each holding an
// interpreter frame; unoptimised builds with address checks make that frame
// about 40 KiB, so the deepest nesting passes the 8 MiB of a usual main
// thread. Hosts of untrusted scripts (fuzz targets, vxlua, vxrun, the test
// programs) run them on a thread with this much stack. Kept in this
// header alone so that programs of any layer can use it without linking
// the interpreter.
#include <pthread.h>

#include <cstddef>

constexpr size_t LUA_CSTACK_SIZE = 64u << 20;

// Runs f(ud) on a new thread with LUA_CSTACK_SIZE of stack and waits for it;
// on the caller's own stack when no thread can be made.
inline void lua_run_with_cstack(void (*f)(void *), void *ud) {
    struct job {
        void (*f)(void *);
        void *ud;
        static void *run(void *p) {
            job *j = static_cast<job *>(p);
            j->f(j->ud);
            return nullptr;
        }
    } j{f, ud};
    pthread_attr_t attr;
    bool started = false;
    if (pthread_attr_init(&attr) == 0) {
        pthread_t thread;
        started = pthread_attr_setstacksize(&attr, LUA_CSTACK_SIZE) == 0 &&
                  pthread_create(&thread, &attr, job::run, &j) == 0;
        pthread_attr_destroy(&attr);
        if (started) pthread_join(thread, nullptr);
    }
    if (!started) f(ud);
}

// A program's main body run as lua_run_with_cstack runs f; returns its status.
inline int lua_main_with_cstack(int (*main_body)(int, char **), int argc, char **argv) {
    struct run {
        int (*main_body)(int, char **);
        int argc;
        char **argv;
        int result;
    } r{main_body, argc, argv, 1};
    lua_run_with_cstack([](void *p) {
        run *r = static_cast<run *>(p);
        r->result = r->main_body(r->argc, r->argv);
    }, &r);
    return r.result;
}
