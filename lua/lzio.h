#pragma once
// Buffered input streams (the source of the lexer and of the binary-chunk
// loader) and growable text buffers (the lexer's token text, the global
// scratch buffer).
#include "lua/lmem.h"
#include "lua/lobject.h"

#define EOZ (-1)  // end of stream

// ---------------------------------------------------------------------------
// Growable text buffers.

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
#define luaZ_buffremove(buff, i) ((buff)->n -= (i))

inline void luaZ_resizebuffer(lua_State *L, Mbuffer *buff, size_t size) {
    buff->buffer = static_cast<char *>(luaM_reallocv(L, buff->buffer, buff->buffsize, size, sizeof(char)));
    buff->buffsize = size;
}
inline void luaZ_freebuffer(lua_State *L, Mbuffer *buff) { luaZ_resizebuffer(L, buff, 0); }

// Grows the buffer to at least n bytes (never less than the minimum size).
char *luaZ_openspace(lua_State *L, Mbuffer *buff, size_t n);

// ---------------------------------------------------------------------------
// Input streams: a reader function hands over the source block by block.

struct Zio {
    size_t n;          // bytes still unread in the current block
    const char *p;     // next byte in the current block
    lua_Reader reader; // gives the next block; null or size 0 ends the stream
    void *data;        // the reader's own data
    lua_State *L;
};
typedef Zio ZIO;

// Sets up a stream with nothing buffered.
void luaZ_init(lua_State *L, ZIO *z, lua_Reader reader, void *data);
// Asks the reader for the next block; returns its first byte (the rest stays
// buffered) or EOZ when the stream has ended.
int luaZ_fill(ZIO *z);
// Copies n bytes across blocks; returns the number left uncopied when the
// stream ended (0 on success).
size_t luaZ_read(ZIO *z, void *b, size_t n);

// The next byte of the stream (0-255) or EOZ.
inline int zgetc(ZIO *z) {
    if (z->n > 0) {
        z->n--;
        return static_cast<unsigned char>(*z->p++);
    }
    return luaZ_fill(z);
}
