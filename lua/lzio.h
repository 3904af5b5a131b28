#pragma once
// Growable text buffers (the global scratch buffer, the lexer's token text).
#include "lua/lmem.h"
#include "lua/lobject.h"

struct Mbuffer {
    char *buffer;
    size_t n;         // used length
    size_t buffsize;  // capacity
};

inline void luaZ_initbuffer(lua_State *, Mbuffer *buff) {
    buff->buffer = nullptr;
    buff->n = 0;
    buff->buffsize = 0;
}
#define luaZ_buffer(buff) ((buff)->buffer)
#define luaZ_sizebuffer(buff) ((buff)->buffsize)
#define luaZ_bufflen(buff) ((buff)->n)
#define luaZ_resetbuffer(buff) ((buff)->n = 0)

inline void luaZ_resizebuffer(lua_State *L, Mbuffer *buff, size_t size) {
    buff->buffer = static_cast<char *>(luaM_reallocv(L, buff->buffer, buff->buffsize, size, sizeof(char)));
    buff->buffsize = size;
}
inline void luaZ_freebuffer(lua_State *L, Mbuffer *buff) { luaZ_resizebuffer(L, buff, 0); }

// Grows the buffer to at least n bytes (never less than the minimum size).
char *luaZ_openspace(lua_State *L, Mbuffer *buff, size_t n);
