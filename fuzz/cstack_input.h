#pragma once
// Fuzz targets that run scripts take each input on a thread whose stack
// holds the interpreter's deepest native nesting, so that nesting ends in
// "C stack overflow" in every build, as in the player.
#include <cstddef>
#include <cstdint>

#include "lua/lcstack.h"

inline int fuzz_with_cstack(int (*one_input)(const uint8_t *, size_t), const uint8_t *data, size_t size) {
    struct call {
        int (*one_input)(const uint8_t *, size_t);
        const uint8_t *data;
        size_t size;
    } c{one_input, data, size};
    lua_run_with_cstack([](void *p) {
        call *c = static_cast<call *>(p);
        c->one_input(c->data, c->size);
    }, &c);
    return 0;
}
